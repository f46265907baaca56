"""Builds the Python module qcirfmt: the extension qcirfmt._qcirfmt, from
python/_qcirfmt.cpp and the library's own sources (the list of
CMakeLists.txt), with the package python/qcirfmt.

Like CMake, it looks for each call that only Linux has and defines
QCIRFMT_HAVE_* for those it finds; elsewhere the sources take their plain
fallbacks. QCIRFMT_BUILD_JOBS sets how many sources compile at once (all
processors by default)."""

import os
import re
import shutil
import tempfile

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

ROOT = os.path.dirname(os.path.abspath(__file__))


def read(*path):
    with open(os.path.join(ROOT, *path)) as file:
        return file.read()


VERSION = re.search(r'#define QCIRFMT_VERSION "([^"]+)"', read("src", "qcirfmt.h")).group(1)
LIBRARY_SOURCES = re.search(r"set\(library_sources\s+([^)]*)\)", read("CMakeLists.txt")).group(1).split()

# (definition, headers, symbol), as CMakeLists.txt checks them; a header
# alone when the symbol is None.
PLATFORM_CHECKS = [
    ("QCIRFMT_HAVE_GETRANDOM", ["sys/random.h"], "getrandom"),
    ("QCIRFMT_HAVE_MREMAP", ["sys/mman.h"], "MREMAP_MAYMOVE"),
    ("QCIRFMT_HAVE_MADV_HUGEPAGE", ["sys/mman.h"], "MADV_HUGEPAGE"),
    ("QCIRFMT_HAVE_SYS_RANDOM_H", ["sys/random.h"], None),
    ("QCIRFMT_HAVE_GETENTROPY", ["sys/types.h", "unistd.h", "sys/random.h?"], "getentropy"),
    ("QCIRFMT_HAVE_ARC4RANDOM_BUF", ["stdlib.h"], "arc4random_buf"),
]


class BuildWithPlatformChecks(build_ext):
    """build_ext that first finds what the system offers."""

    def compiles(self, code):
        folder = tempfile.mkdtemp(prefix="qcirfmt-check-")
        try:
            source = os.path.join(folder, "check.cpp")
            with open(source, "w") as file:
                file.write(code)
            objects = self.compiler.compile([source], output_dir=folder)
            self.compiler.link_executable(objects, "check", output_dir=folder)
            return True
        except Exception:  # a compiler or linker error: not there
            return False
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def build_extensions(self):
        found = {}
        for definition, headers, symbol in PLATFORM_CHECKS:
            includes = []
            for header in headers:
                if header.endswith("?"):  # only where the system has it
                    if not found.get("QCIRFMT_HAVE_SYS_RANDOM_H"):
                        continue
                    header = header[:-1]
                includes.append(f"#include <{header}>\n")
            if symbol is None:
                body = "int main() { return 0; }\n"
            else:
                body = ("int main(int argc, char** argv) {\n  (void)argv;\n"
                        f"#ifndef {symbol}\n  return ((int*)(&{symbol}))[argc];\n"
                        "#else\n  (void)argc;\n  return 0;\n#endif\n}\n")
            found[definition] = self.compiles("".join(includes) + body)
        defined = [name for name, yes in found.items() if yes]
        print("qcirfmt platform calls: " + " ".join(defined))
        for extension in self.extensions:
            extension.define_macros += [(name, None) for name in defined]
        super().build_extensions()


ParallelCompile("QCIRFMT_BUILD_JOBS", default=0).install()

setup(
    version=VERSION,
    packages=["qcirfmt"],
    package_dir={"": "python"},
    package_data={"qcirfmt": ["py.typed", "*.pyi"]},
    ext_modules=[
        Pybind11Extension(
            "qcirfmt._qcirfmt",
            ["python/_qcirfmt.cpp"] + LIBRARY_SOURCES,
            include_dirs=["src"],
            libraries=["z"],
            extra_link_args=["-pthread"],
            extra_compile_args=["-pthread"],
            cxx_std=17,
        )
    ],
    cmdclass={"build_ext": BuildWithPlatformChecks},
    zip_safe=False,
)
