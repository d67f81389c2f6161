"""kesta on the place's PL790: a script that reads registers back, and the demonstration.

Copy this file, registers.kes and kesta-env.yaml beside each other, name your place's port
in kesta-env.yaml, and run:

    pytest --lg-env kesta-env.yaml test_kesta.py

A run that kesta ends otherwise than with status 0 fails its test with kesta's reason. Every
run's trace, screens, summary, report and pictures stay in kesta-results/TEST/.
"""

import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture
def kesta(target):
    driver = target.get_driver("KestaDriver")
    target.activate(driver)
    yield driver
    target.deactivate(driver)


def screens(result):
    with open(result.screens, encoding="utf-8", errors="replace") as f:
        return f.read()


def test_registers(kesta, request):
    result = kesta.run_script(os.path.join(HERE, "registers.kes"), name=request.node.name)
    # kesta prints each register's reply as LCD3 shows it.
    assert "Contents of Register  3 " in screens(result)


def test_demonstration(kesta, request):
    result = kesta.run_demo(name=request.node.name)
    assert "END OF LCD DEMO" in screens(result)
