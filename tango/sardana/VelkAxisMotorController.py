"""A Sardana motor controller for the VelkAxis devices of velkcontrol-tango.

One controller drives the devices its property Devices names, one Sardana axis per device in
that order: axis 1 is the first. In a Pool whose PoolPath names this file's folder:

    defctrl VelkAxisMotorController velk Devices lab/velk/1,lab/velk/2
    defm velk1 velk 1
    defm velk2 velk 2

Sardana's dial position is the device's Position (DialPosition / Step_per_unit); Sardana's offset,
sign and backlash stay the Pool's. The axis parameters are in Sardana's units: velocity and base
rate in user units per second, acceleration and deceleration as the ramp's time in seconds,
step_per_unit in pulses per user unit; the device keeps them in pulses per second and in ms per
1000 pulses per second, its one rate for both ramps.
"""

import re

import tango

from sardana import State
from sardana.pool.controller import Description, MotorController, Type

STATES = {
    tango.DevState.ON: State.On,
    tango.DevState.MOVING: State.Moving,
    tango.DevState.ALARM: State.Alarm,
}

SWITCHES = (MotorController.HomeLimitSwitch, MotorController.UpperLimitSwitch, MotorController.LowerLimitSwitch)

# Of the ramp: the device's rate R climbs 1000 pulses per second in R ms.
RATE_SECONDS = 1e-6


def device_names(value):
    """The names in the Devices property, given as one text or as a list, split at commas and blanks."""
    texts = [value] if isinstance(value, str) else list(value or [])
    return [name for text in texts for name in re.split(r"[\s,]+", text) if name]


def failure_text(errors):
    """What a DevFailed, or a read's error stack, says first."""
    if isinstance(errors, tango.DevFailed):
        errors = errors.args
    return errors[0].desc.strip() if errors else "no reason given"


class VelkAxisMotorController(MotorController):
    """Drives the axes of velkcontrol-tango, each through its VelkAxis device."""

    gender = "Motor controller"
    model = "VelkAxis"
    organization = "VelkControl"

    ctrl_properties = {
        "Devices": {
            Type: (str,),
            Description: "The VelkAxis devices, one per axis in order, as Tango names "
                         "(lab/velk/1, or tango://host:port/lab/velk/1), separated by commas",
        },
    }

    def __init__(self, inst, props, *args, **kwargs):
        MotorController.__init__(self, inst, props, *args, **kwargs)
        self._names = device_names(getattr(self, "Devices", None))
        self._devices = {}

    # ---- Axes ----------------------------------------------------------------------------

    def AddDevice(self, axis):
        if not 1 <= axis <= len(self._names):
            raise ValueError("axis %d has no device: Devices names %d (%s)"
                             % (axis, len(self._names), ", ".join(self._names)))
        self._devices[axis] = None

    def DeleteDevice(self, axis):
        self._devices.pop(axis, None)

    def _device(self, axis):
        """The axis's device, its proxy made again until one could be made."""
        device = self._devices.get(axis)
        if device is None:
            device = tango.DeviceProxy(self._names[axis - 1])
            # Every read asks the device, even when someone polls it.
            device.set_source(tango.DevSource.DEV)
            self._devices[axis] = device
        return device

    def _name(self, axis):
        return self._names[axis - 1]

    # ---- State and position ----------------------------------------------------------------

    def StateOne(self, axis):
        # One request, which the server answers from one status exchange.
        try:
            values = self._device(axis).read_attributes(["State", "Status", "Limit_Switches"])
        except tango.DevFailed as error:
            return State.Fault, "%s does not answer: %s" % (self._name(axis), failure_text(error)), 0
        state, status, switches = values
        if state.has_failed or status.has_failed:
            failed = state if state.has_failed else status
            return State.Fault, "%s: %s" % (self._name(axis), failure_text(failed.get_err_stack())), 0
        bits = 0
        # The switches of a controller that did not answer are unknown: none is reported.
        if not switches.has_failed and switches.value is not None:
            for active, bit in zip(switches.value, SWITCHES):
                if active:
                    bits |= bit
        return STATES.get(state.value, State.Fault), status.value, bits

    def ReadOne(self, axis):
        position = self._device(axis).read_attribute("Position")
        if position.quality == tango.AttrQuality.ATTR_INVALID:
            raise RuntimeError("%s could not read its position: %s"
                               % (self._name(axis), self._device(axis).status()))
        return position.value

    # ---- Moves and stops ----------------------------------------------------------------------

    def StartOne(self, axis, position):
        device = self._device(axis)
        state = device.state()
        # The device refuses a move while it runs; said here in Sardana's words.
        if state not in (tango.DevState.ON, tango.DevState.ALARM):
            raise RuntimeError("%s cannot start a move while it is %s: %s"
                               % (self._name(axis), state, device.status()))
        device.write_attribute("Position", position)

    # The stage controller has one stop line, which halts both axes of its stage: each axis's stop
    # goes out at once, and StopAll and AbortAll have nothing left to send.
    def StopOne(self, axis):
        self._device(axis).command_inout("Stop")

    def AbortOne(self, axis):
        self._device(axis).command_inout("Stop")

    def StopAll(self):
        pass

    def AbortAll(self):
        pass

    def DefinePosition(self, axis, position):
        self._device(axis).command_inout("DefinePosition", float(position))

    # ---- Axis parameters ----------------------------------------------------------------------

    def _pulses_per_unit(self, device):
        return abs(device.read_attribute("Step_per_unit").value)

    def _ramp(self, device):
        """Velocity and base rate in pulses per second, and the rate in ms per 1000 pulses per second."""
        values = device.read_attributes(["Velocity", "Base_rate", "Acceleration"])
        return tuple(value.value for value in values)

    def GetAxisPar(self, axis, name):
        device = self._device(axis)
        name = name.lower()
        if name == "step_per_unit":
            return device.read_attribute("Step_per_unit").value
        if name in ("velocity", "base_rate"):
            attribute = "Velocity" if name == "velocity" else "Base_rate"
            return device.read_attribute(attribute).value / self._pulses_per_unit(device)
        if name in ("acceleration", "deceleration"):
            velocity, base_rate, rate = self._ramp(device)
            return max(velocity - base_rate, 0) * rate * RATE_SECONDS
        raise ValueError("%s has no axis parameter %s" % (self._name(axis), name))

    def SetAxisPar(self, axis, name, value):
        device = self._device(axis)
        name = name.lower()
        value = float(value)
        if name == "step_per_unit":
            device.write_attribute("Step_per_unit", value)
        elif name in ("velocity", "base_rate"):
            attribute = "Velocity" if name == "velocity" else "Base_rate"
            device.write_attribute(attribute, self._whole(device, attribute, value * self._pulses_per_unit(device),
                                                          "%s %g units/s" % (name, value)))
        elif name in ("acceleration", "deceleration"):
            # The device's one rate sets both ramps.
            velocity, base_rate, _ = self._ramp(device)
            climb = velocity - base_rate
            if climb <= 0:
                if value != 0:
                    raise ValueError("%s %g s: the velocity does not exceed the base rate, so there is no ramp "
                                     "to time" % (name, value))
                return
            rate = value / (climb * RATE_SECONDS)
            device.write_attribute("Acceleration", self._whole(device, "Acceleration", rate, "%s %g s" % (name, value)))
        else:
            raise ValueError("%s has no axis parameter %s" % (self._name(axis), name))

    def _whole(self, device, attribute, value, asked):
        """value rounded to the device's whole numbers, or why it lies outside the attribute's range."""
        config = device.get_attribute_config(attribute)
        low, high = float(config.min_value), float(config.max_value)
        whole = round(value)
        if not low <= whole <= high:
            raise ValueError("%s is %g %s on %s, which takes %g to %g %s"
                             % (asked, value, config.unit, device.dev_name(), low, high, config.unit))
        return float(whole)
