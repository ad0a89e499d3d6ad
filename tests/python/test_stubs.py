# SPDX-License-Identifier: Apache-2.0
"""The type stubs an editor completes from say what the module has, and help()
has a text for everything public."""

import ast
import inspect
import pathlib
import pydoc

import urg

STUB_PATH = pathlib.Path(urg.__file__).with_name("__init__.pyi")
# Members every object has, or pybind11 adds, that the stubs need not repeat.
INHERITED = {"__init__", "__repr__", "__new__", "__doc__", "__module__", "__dict__",
             "__weakref__", "__reduce__"}


def stub_classes():
    """{class name: {member name: "property" | "method" | "value"}} of the stubs."""
    tree = ast.parse(STUB_PATH.read_text())
    classes = {}
    for node in tree.body:
        if not isinstance(node, ast.ClassDef):
            continue
        members = {}
        for item in node.body:
            if isinstance(item, ast.FunctionDef):
                decorators = {getattr(d, "id", None) for d in item.decorator_list}
                if any(getattr(d, "attr", None) == "setter" for d in item.decorator_list):
                    continue  # the property's setter: the property is named already
                members[item.name] = "property" if "property" in decorators else "method"
            elif isinstance(item, ast.Assign):
                members[item.targets[0].id] = "value"
            elif isinstance(item, ast.AnnAssign):
                members[item.target.id] = "value"
        classes[node.name] = members
    return classes


def runtime_members(cls):
    members = {}
    for name, member in vars(cls).items():
        if name in INHERITED or (name.startswith("_") and not name.endswith("__")):
            continue
        members[name] = "property" if isinstance(member, property) else "method"
    return members


def test_the_stubs_name_every_public_class_and_no_other():
    public_stubs = {name for name in stub_classes() if not name.startswith("_")}
    runtime_classes = {name for name in urg.__all__ if inspect.isclass(getattr(urg, name))}
    assert public_stubs == runtime_classes == set(urg.__all__)


def test_each_class_has_the_members_its_stub_says():
    stubs = stub_classes()
    for name in ["Geometry", "Scan", "ScanIterator", "Sensor"]:
        stub = {member: kind for member, kind in stubs[name].items() if member not in INHERITED}
        assert stub == runtime_members(getattr(urg, name)), name


def stub_failure_values():
    tree = ast.parse(STUB_PATH.read_text())
    failure = next(node for node in tree.body
                   if isinstance(node, ast.ClassDef) and node.name == "Failure")
    return {item.targets[0].id: ast.literal_eval(item.value)
            for item in failure.body if isinstance(item, ast.Assign)}


def test_the_failure_causes_and_the_error_are_the_modules():
    assert stub_failure_values() == {member.name: member.value for member in urg.Failure}
    assert {"cause", "__init__"} <= set(stub_classes()["SensorError"])
    error = urg.SensorError("a line", urg.Failure.NO_SCAN)
    assert error.cause is urg.Failure.NO_SCAN and str(error) == "a line"


def test_help_reads_well():
    for name in urg.__all__:
        cls = getattr(urg, name)
        assert (cls.__doc__ or "").strip(), f"{name} has no docstring"
        for member, kind in runtime_members(cls).items():
            if member.startswith("__"):
                continue
            doc = getattr(cls, member).__doc__ or ""
            # pybind11 puts the signature first; the text is after it.
            text = doc.split("\n\n", 1)[-1] if kind == "method" else doc
            assert text.strip(), f"{name}.{member} has no docstring"
    page = pydoc.render_doc(urg.Sensor, renderer=pydoc.plaintext)
    assert "latest(self: urg.Sensor) -> urg.Scan" in page
    assert (
        "scans(self: urg.Sensor, intensity: bool = False, echoes: bool = False)"
        " -> urg.ScanIterator" in page
    )
    assert "_urg" not in page
    assert "with urg.Sensor(" in page
