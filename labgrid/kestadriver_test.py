"""The driver's own decisions, without a far end: the port kesta is given for each kind of
resource, and where a run's files go."""

import os

import pytest

pytest.importorskip("labgrid", reason="labgrid is not installed (Debian package python3-labgrid)")

from labgrid import Target  # noqa: E402
from labgrid.resource import NetworkSerialPort, RawSerialPort  # noqa: E402

from kestadriver import KestaDriver, KestaError  # noqa: E402


def driver_on(make_resource, tmp_path, **attributes):
    target = Target("bench")
    make_resource(target)
    driver = KestaDriver(target, name=None, results=str(tmp_path / "results"), **attributes)
    target.activate(driver)
    return driver


@pytest.mark.parametrize("resource, address", [
    (dict(host="labbox", port=3001, protocol="rfc2217"), "rfc2217://labbox:3001"),
    (dict(host="192.0.2.7", port=4001, protocol="raw"), "tcp://192.0.2.7:4001"),
    # labgrid reads an IPv6 address in brackets and hands it on without them: kesta needs
    # them back, or the address's colons would read as the port's.
    (dict(host="[::1]", port=3001, protocol="rfc2217"), "rfc2217://[::1]:3001"),
    (dict(host="[2001:db8::7]", port=4001, protocol="raw"), "tcp://[2001:db8::7]:4001"),
    # A port given with the host wins, as in labgrid's own drivers.
    (dict(host="labbox:3005", port=3001, protocol="rfc2217"), "rfc2217://labbox:3005"),
])
def test_a_network_port_is_named_as_kesta_reads_it(resource, address, tmp_path):
    driver = driver_on(lambda t: NetworkSerialPort(t, name=None, **resource), tmp_path)
    assert driver.address == address


def test_a_local_port_is_its_device(tmp_path):
    driver = driver_on(lambda t: RawSerialPort(t, name=None, port="/dev/ttyUSB3"), tmp_path)
    assert driver.address == "/dev/ttyUSB3"


def test_a_protocol_kesta_cannot_speak_is_refused_at_activation(tmp_path):
    target = Target("bench")
    NetworkSerialPort(target, name=None, host="labbox", port=23, protocol="telnet")
    driver = KestaDriver(target, name=None, results=str(tmp_path))
    with pytest.raises(KestaError, match="telnet"):
        target.activate(driver)


@pytest.mark.parametrize("name, directory", [
    ("test_demo[rfc2217]", "test_demo_rfc2217_"),
    ("../../etc", "run.._.._etc"),
    ("..", "run.."),
    ("", "run"),
    ("a/b", "a_b"),
])
def test_a_run_directory_stays_inside_the_results(name, directory, tmp_path):
    driver = driver_on(lambda t: RawSerialPort(t, name=None, port="/dev/null"), tmp_path)
    made = driver._directory(name)
    assert made == os.path.join(str(tmp_path / "results"), directory)
    assert os.path.isdir(made)


def test_a_run_of_the_same_name_starts_without_the_files_of_the_last(tmp_path):
    driver = driver_on(lambda t: RawSerialPort(t, name=None, port="/dev/null"), tmp_path)
    first = driver._directory("soak")
    with open(os.path.join(first, "report.json"), "w") as stale:
        stale.write("{}")
    assert os.listdir(driver._directory("soak")) == []


def test_a_run_directory_planted_as_a_link_is_refused(tmp_path):
    driver = driver_on(lambda t: RawSerialPort(t, name=None, port="/dev/null"), tmp_path)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (elsewhere / "keep").write_text("mine")
    os.makedirs(driver.results)
    os.symlink(elsewhere, os.path.join(driver.results, "soak"))
    with pytest.raises(KestaError, match="symbolic link"):
        driver._directory("soak")
    assert (elsewhere / "keep").read_text() == "mine"
