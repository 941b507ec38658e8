"""The project's Sardana motor controller, on a stand-in of Sardana's base class, driving a real
velkcontrol-tango with simulated stages as a Pool would: StartOne, then StateOne until the axis
leaves MOVING; stops and aborts, a stop from another client, a limit, a fractional target, FAULT,
an unreachable device, and the axis parameters in Sardana's units.

    sardana_controller.py SERVER CONTROLLER_FOLDER STANDIN_SARDANA STANDIN_GPIB
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import tango

DEVICES = """velkcontrol-tango/test/DEVICE/VelkAxis: "lab/velk/1", "lab/velk/2"
lab/velk/1->Simulated: true
lab/velk/2->Simulated: true
lab/velk/2->Axis: 2
"""


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class Server:
    """velkcontrol-tango on a free loopback port, its bus lines logged."""

    def __init__(self, program, standin):
        self.folder = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.folder.name, "bus.log")
        database = os.path.join(self.folder.name, "devices.db")
        open(database, "w").write(DEVICES)
        environment = dict(os.environ, LD_LIBRARY_PATH=standin)
        for _ in range(5):
            self.port = free_port()
            output = open(os.path.join(self.folder.name, "server.out"), "w+")
            self.process = subprocess.Popen(
                [program, "test", "-file=" + database, "-ORBendPoint", "giop:tcp:127.0.0.1:%d" % self.port,
                 "--simulated-bus-log=" + self.log], stdout=output, stderr=subprocess.STDOUT, env=environment)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.process.poll() is None:
                output.seek(0)
                if "Ready to accept request" in output.read():
                    return
                time.sleep(0.005)
            self.process.kill()
            self.process.wait()
        raise RuntimeError("velkcontrol-tango did not start")

    def name(self, device):
        return "tango://127.0.0.1:%d/%s#dbase=no" % (self.port, device)

    def proxy(self, device):
        proxy = tango.DeviceProxy(self.name(device))
        proxy.set_source(tango.DevSource.DEV)
        return proxy

    def commands(self):
        """The lines that drive, stop or preset, as "BOARD ADDRESS LINE"."""
        with open(self.log) as log:
            lines = [line.split(" ", 1)[1] for line in log.read().splitlines()]
        return [line for line in lines if line.split(" ")[2][0] not in "%?"]

    def end(self):
        self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(timeout=10)
        self.folder.cleanup()
        return code


class ControllerTest(unittest.TestCase):
    server = None

    def setUp(self):
        self.ctrl = VelkAxisMotorController(
            "velk", {"Devices": "%s, %s" % (self.server.name("lab/velk/1"), self.server.name("lab/velk/2"))})
        for axis in (1, 2):
            self.ctrl.AddDevice(axis)
        self.axis = self.server.proxy("lab/velk/1")
        self.other = self.server.proxy("lab/velk/2")
        for device in (self.axis, self.other):
            device.Step_per_unit = 1
            device.Velocity = 2000
            device.Acceleration = 0
            device.Base_rate = 100
            device.SimulatedLimits = [-10 ** 9, 10 ** 9]
            device.SimulatedFault = "none"
            device.DefinePosition(0)

    def state(self, axis=1):
        return self.ctrl.StateOne(axis)

    def motion_end(self, axis=1, watchdog=20):
        """StateOne as the Pool's motion loop asks it, until the axis leaves MOVING."""
        deadline = time.monotonic() + watchdog
        while time.monotonic() < deadline:
            state = self.state(axis)
            if state[0] != State.Moving:
                return state
            time.sleep(0.01)
        self.fail("axis %d still MOVING after %d s" % (axis, watchdog))

    def start(self, position, axis=1):
        self.ctrl.StartOne(axis, position)
        self.assertEqual(self.state(axis)[0], State.Moving)

    def running(self):
        """Starts a long move and waits until it is under way."""
        self.start(100000)
        while self.axis.DialPosition < 200:
            time.sleep(0.01)

    def test_a_move_ends_on_at_its_target(self):
        for axis, target in ((1, 1500), (2, -700)):
            self.start(target, axis)
            self.assertEqual(self.motion_end(axis), (State.On, "Stoppage", 0))
            self.assertEqual(self.ctrl.ReadOne(axis), target)

    def test_stop_abort_and_a_stop_from_another_client_end_the_move_short_of_its_target(self):
        for stop in (lambda: self.ctrl.StopOne(1), lambda: self.ctrl.AbortOne(1), lambda: self.other.Stop()):
            self.running()
            before = len(self.server.commands())
            stop()
            state = self.motion_end()
            self.assertEqual(state[0], State.On)
            self.assertEqual(self.server.commands()[before:], ["0 7 E"])
            self.assertLess(self.ctrl.ReadOne(1), 100000)

    def test_a_stop_of_every_axis_sends_the_stop_line_for_each(self):
        self.running()
        before = len(self.server.commands())
        self.ctrl.StopOne(1)
        self.ctrl.StopOne(2)
        self.ctrl.StopAll()
        self.assertEqual(self.server.commands()[before:], ["0 7 E", "0 7 E"])
        self.assertEqual(self.motion_end()[0], State.On)

    def test_a_limit_ends_the_move_in_alarm_with_its_switch(self):
        # The limits lie from the origin, where Home puts the stage and zeroes the counter.
        self.axis.Velocity = 16000
        self.axis.Home()
        self.motion_end()
        self.axis.SimulatedLimits = [-2500, 3000]
        self.start(5000)
        self.assertEqual(self.motion_end(), (State.Alarm, "CW limit detection", self.ctrl.UpperLimitSwitch))
        self.assertEqual(self.ctrl.ReadOne(1), 3000)
        self.start(-4000)
        self.assertEqual(self.motion_end(), (State.Alarm, "CCW limit detection.", self.ctrl.LowerLimitSwitch))
        self.assertEqual(self.ctrl.ReadOne(1), -2500)

    def test_a_fractional_target_ends_on_where_the_whole_pulses_put_it(self):
        self.start(1000.5)
        self.assertEqual(self.motion_end()[0], State.On)
        self.assertEqual(self.ctrl.ReadOne(1), 1001)
        self.axis.Step_per_unit = 400
        self.start(5.0013)
        self.assertEqual(self.motion_end()[0], State.On)
        self.assertEqual(self.ctrl.ReadOne(1), 5.0025)

    def test_a_device_in_fault_or_unreachable_is_fault_with_why_and_refuses_moves(self):
        self.axis.SimulatedFault = "no stage"
        self.assertEqual(self.state()[:2], (State.Fault, "The stage has not been connected."))
        before = len(self.server.commands())
        with self.assertRaisesRegex(RuntimeError, "cannot start a move while it is FAULT"):
            self.ctrl.StartOne(1, 100)
        self.assertEqual(self.server.commands()[before:], [])
        self.axis.SimulatedFault = "none"
        self.assertEqual(self.state()[0], State.On)

        nowhere = VelkAxisMotorController("nowhere", {"Devices": ["tango://127.0.0.1:%d/lab/velk/1#dbase=no"
                                                                  % free_port()]})
        nowhere.AddDevice(1)
        state, status, switches = nowhere.StateOne(1)
        self.assertEqual(state, State.Fault)
        self.assertTrue(status.startswith("tango://127.0.0.1:") and " does not answer: " in status, status)
        with self.assertRaises(ValueError):
            nowhere.AddDevice(2)

    def test_a_move_asked_while_the_device_runs_is_refused_and_sends_nothing(self):
        self.axis.write_attribute("Position", 100000)
        before = len(self.server.commands())
        with self.assertRaisesRegex(RuntimeError, "cannot start a move while it is MOVING"):
            self.ctrl.StartOne(1, 10)
        self.assertEqual(self.server.commands()[before:], [])
        self.axis.Stop()

    def test_define_position_presets_the_dial(self):
        self.axis.Step_per_unit = 400
        self.ctrl.DefinePosition(1, 2.5)
        self.assertEqual(self.axis.DialPosition, 1000)
        self.assertEqual(self.ctrl.ReadOne(1), 2.5)

    def test_the_axis_parameters_are_in_sardanas_units(self):
        ctrl, axis = self.ctrl, self.axis
        ctrl.SetAxisPar(1, "Step_per_unit", 400)
        ctrl.SetAxisPar(1, "velocity", 10)
        ctrl.SetAxisPar(1, "base_rate", 0.25)
        ctrl.SetAxisPar(1, "acceleration", 0.39)
        self.assertEqual((axis.Step_per_unit, axis.Velocity, axis.Base_rate, axis.Acceleration),
                         (400, 4000, 100, 100))
        self.assertEqual(ctrl.GetAxisPar(1, "step_per_unit"), 400)
        self.assertEqual(ctrl.GetAxisPar(1, "velocity"), 10)
        self.assertEqual(ctrl.GetAxisPar(1, "base_rate"), 0.25)
        self.assertAlmostEqual(ctrl.GetAxisPar(1, "acceleration"), 0.39)
        # One rate for both ramps.
        ctrl.SetAxisPar(1, "deceleration", 0.78)
        self.assertEqual(axis.Acceleration, 200)
        self.assertAlmostEqual(ctrl.GetAxisPar(1, "acceleration"), 0.78)
        # A negative step per unit turns the counter's direction, not the speeds'.
        ctrl.SetAxisPar(1, "step_per_unit", -400)
        self.assertEqual(ctrl.GetAxisPar(1, "velocity"), 10)
        for name, value, text in (("velocity", 41, "16400 pps on .*, which takes 1 to 16000 pps"),
                                  ("acceleration", 4, "which takes 0 to 999 ms/kpps")):
            with self.assertRaisesRegex(ValueError, text):
                ctrl.SetAxisPar(1, name, value)
        self.assertEqual((axis.Velocity, axis.Acceleration), (4000, 200))
        axis.Velocity = 100
        with self.assertRaisesRegex(ValueError, "no ramp"):
            ctrl.SetAxisPar(1, "acceleration", 0.5)
        self.assertEqual(ctrl.GetAxisPar(1, "acceleration"), 0)


def main(server, controller_folder, standin_sardana, standin_gpib):
    os.environ["TANGO_HOST"] = "127.0.0.1:1"
    sys.path[:0] = [standin_sardana, controller_folder]
    global State, VelkAxisMotorController
    from sardana import State
    from VelkAxisMotorController import VelkAxisMotorController
    ControllerTest.server = Server(server, standin_gpib)
    try:
        result = unittest.main(argv=["sardana_controller"], exit=False).result
    finally:
        code = ControllerTest.server.end()
    if code != 0:
        print("velkcontrol-tango ended with %d" % code)
    return 0 if result.wasSuccessful() and code == 0 else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
