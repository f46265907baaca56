// The number of definitional clauses that the QDIMACS writer hands out,
// found without a depth-first walk where the formula allows it.
#pragma once

#include "formula.hpp"

// The clauses of the gates reachable from the output, or -1 when this
// formula needs the clause counter's walk: a gate used before its
// definition, an undefined or quantified gate reached, an output that is no
// gate. Where the reader saw every gate use only gates defined before it,
// ids follow definition order (the output's gate aside), so one sweep from
// the highest id down, marking the inputs of each reached gate, finds the
// reached gates in sequential memory order. Any gate that breaks that order
// sends the formula back to the walk, which then reports the first fault.
long long swept_clause_count(const QFla& qfla);
