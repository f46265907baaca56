#include "formula.hpp"

QFla qcir_qfla;
