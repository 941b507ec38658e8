"""The few names of Sardana that a motor controller imports, standing in for Sardana in the tests
of the project's controller, which Sardana itself need not be installed for."""


class State:
    On = "ON"
    Moving = "MOVING"
    Alarm = "ALARM"
    Fault = "FAULT"
