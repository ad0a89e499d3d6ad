# SPDX-License-Identifier: Apache-2.0
"""The module as `cmake --install --component python3-urg` installs it for the
python3-urg package: Debian's place for it, exactly its files (and the
example), and an import that works from a clean shell with nothing of the
build folder."""

import os
import pathlib
import stat
import subprocess
import sysconfig

BUILD_DIR = pathlib.Path(os.environ.get("TARVIK_BUILD_DIR", ""))
CMAKE = os.environ.get("TARVIK_CMAKE", "cmake")
PACKAGE_DIR = pathlib.Path("usr/lib/python3/dist-packages/urg")
DOC_DIR = pathlib.Path("usr/share/doc/python3-urg")
EXAMPLE_PATH = DOC_DIR / "examples/nearest-obstacle.py"
EXTENSION = "_urg" + sysconfig.get_config_var("EXT_SUFFIX")
CLEAN_PATH = "/usr/bin:/bin"
INSTALL_TIMEOUT_S = 60


def install(stage, *component):
    # Of the tests' environment: not the sanitizers' runtimes, meant for Python.
    environment = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    subprocess.run(
        [CMAKE, "--install", str(BUILD_DIR), "--prefix", "/usr", *component],
        env={**environment, "DESTDIR": str(stage)},
        check=True,
        capture_output=True,
        timeout=INSTALL_TIMEOUT_S,
    )


def files_below(folder):
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*") if not path.is_dir())


def test_the_package_holds_the_module_its_stubs_its_example_its_docs_and_nothing_else(tmp_path):
    stage = tmp_path / "stage"
    install(stage, "--component", "python3-urg")
    expected = [str(PACKAGE_DIR / name)
                for name in ["__init__.py", "__init__.pyi", EXTENSION, "py.typed"]]
    expected += [str(EXAMPLE_PATH), str(DOC_DIR / "changelog.gz"), str(DOC_DIR / "copyright")]
    assert files_below(stage) == sorted(expected)
    for path in expected:
        mode = stat.S_IMODE((stage / path).stat().st_mode)
        assert mode == 0o644, f"{path} has mode {mode:o}"
    dynamic = subprocess.run(
        ["readelf", "-d", str(stage / PACKAGE_DIR / EXTENSION)],
        capture_output=True, text=True, check=True, timeout=30,
    ).stdout
    assert str(BUILD_DIR) not in dynamic, "the installed module points into the build folder"


def test_import_works_from_a_clean_shell(tmp_path):
    stage = tmp_path / "stage"
    install(stage)  # the rest, so a shared library the module links is there too
    install(stage, "--component", "python3-urg")
    library_dirs = sorted({str(path.parent) for path in stage.rglob("liburg.so*")})
    environment = {"PATH": CLEAN_PATH, "PYTHONPATH": str(stage / PACKAGE_DIR.parent)}
    if library_dirs:
        environment["LD_LIBRARY_PATH"] = ":".join(library_dirs)
    # A sanitizer build's module needs their runtimes, which the tests preload.
    for name in ["LD_PRELOAD", "ASAN_OPTIONS"]:
        if name in os.environ:
            environment[name] = os.environ[name]
    done = subprocess.run(
        ["/usr/bin/python3", "-c",
         "import urg, numpy; print(urg.__file__); print(urg.Sensor.__module__, urg.__version__)"],
        env=environment, capture_output=True, text=True, cwd=tmp_path, timeout=30,
    )
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == str(stage / PACKAGE_DIR / "__init__.py")
    assert lines[1].startswith("urg ")


def run_python(code, python_path):
    # Of the tests' environment: a sanitizer build's module needs the
    # runtimes they preload.
    environment = {"PATH": CLEAN_PATH, "PYTHONPATH": str(python_path)}
    for name in ["LD_PRELOAD", "ASAN_OPTIONS", "LD_LIBRARY_PATH"]:
        if name in os.environ:
            environment[name] = os.environ[name]
    return subprocess.run(["/usr/bin/python3", "-c", code], env=environment,
                          capture_output=True, text=True, timeout=30)


def test_without_numpy_the_import_says_which_package_it_needs():
    # None in sys.modules: the import of numpy fails, as where it is not installed.
    done = run_python("import sys; sys.modules['numpy'] = None; import urg", BUILD_DIR / "python")
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: urg needs NumPy for the Python it is built for, Python 3.")
    assert "install python3-numpy" in last
    assert "initialization failed" not in done.stderr


def test_under_another_interpreter_the_import_says_which_it_needs(tmp_path):
    # A module built for another Python: the package with an extension whose
    # name no interpreter here takes.
    package = tmp_path / "urg"
    package.mkdir()
    (package / "__init__.py").write_bytes((BUILD_DIR / "python/urg/__init__.py").read_bytes())
    (package / "_urg.cpython-399-x86_64-linux-gnu.so").write_bytes(b"")
    done = run_python("import urg", tmp_path)
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: urg's extension module "
                           "(_urg.cpython-399-x86_64-linux-gnu.so) is not for this interpreter, ")
    assert last.endswith("run it with the python3 it is built for, Debian's /usr/bin/python3")
