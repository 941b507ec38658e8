"""The motor controller base class as a Pool sees it: the keys of a property's description, the
limit switches' bits, and a constructor that makes each property an attribute of the controller."""

Type = "type"
Description = "description"
DefaultValue = "defaultvalue"


class MotorController:
    NoLimitSwitch = 0
    HomeLimitSwitch = 1
    UpperLimitSwitch = 2
    LowerLimitSwitch = 4

    ctrl_properties = {}

    def __init__(self, inst, props, *args, **kwargs):
        self.inst = inst
        for name, value in props.items():
            setattr(self, name, value)
