"""The test guest: a Debian system under QEMU that the host drives.

The host starts simulated devices on pseudo-terminals and wires them to the
guest's serial hardware (a 16550 on the ISA bus, FTDI adapters on USB that
QMP plugs and pulls); it runs commands in the guest through QEMU's guest
agent and hands files over through a shared folder. The guest has no network.
"""

import base64
import json
import os
import shlex
import signal
import socket
import subprocess
import time


class Failure(Exception):
    """A check of the guest's run that did not hold."""


def wait_for(what, predicate, timeout, every=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(every)


class Sim:
    """A simulated Brennix device on a pseudo-terminal of the host."""

    def __init__(self, exe, work, name, faults=(), extra=()):
        self.work = work
        self.name = name
        self.pid_file = os.path.join(work, f"{name}.pid")
        self.log_file = os.path.join(work, f"{name}.log")
        self.dump_file = os.path.join(work, f"{name}.dump")
        args = [exe, "--background", "--pid-file", self.pid_file, "--any-speed",
                "--log", self.log_file, "--dump", self.dump_file, *extra]
        for fault in faults:
            args += ["--fault", fault]
        # The device keeps standard error when it goes to the background: a
        # pipe there would never end.
        with open(os.path.join(work, f"{name}.err"), "w") as err:
            self.port = subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=err,
                                       text=True).stdout.strip()
        with open(self.pid_file) as f:
            self.pid = int(f.read())

    def log(self):
        try:
            with open(self.log_file, errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def requests(self):
        """The commands acted on, in order ("F2", "F5", "F8", "F9"...)."""
        return [line.split()[5] for line in self.log() if line.startswith("rx ")
                and len(line.split()) > 5]

    def stop(self):
        """Ends the device; its flash is in the dump afterwards."""
        if self.pid is None:
            return
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        wait_for(f"{self.name} to end", lambda: not os.path.exists(self.pid_file), 20)
        self.pid = None

    def dump(self):
        self.stop()
        with open(self.dump_file, "rb") as f:
            return f.read()


class _Channel:
    """One JSON-per-line conversation on a Unix socket (QMP or the guest agent)."""

    def __init__(self, path, timeout):
        self.sock = wait_for(f"{path}", lambda: self._connect(path), timeout)
        self.buffer = b""
        self.events = []

    @staticmethod
    def _connect(path):
        s = socket.socket(socket.AF_UNIX)
        try:
            s.connect(path)
            return s
        except OSError:
            s.close()
            return None

    def send(self, message):
        self.sock.sendall(json.dumps(message).encode() + b"\n")

    def receive(self, timeout):
        """The next message; socket.timeout when none came in time."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout("no reply")
            self.sock.settimeout(left)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failure("QEMU closed its socket")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        # The agent may begin with a 0xFF byte after a guest-sync-delimited.
        return json.loads(line.lstrip(b"\xff").decode(errors="replace"))

    def call(self, command, arguments=None, timeout=60):
        message = {"execute": command}
        if arguments is not None:
            message["arguments"] = arguments
        self.send(message)
        while True:
            reply = self.receive(timeout)
            if "event" in reply:
                self.events.append(reply)
                continue
            if "error" in reply:
                raise Failure(f"{command}: {reply['error'].get('desc', reply['error'])}")
            return reply.get("return")


class Guest:
    """A booted guest. Every boot starts from the image as it was built."""

    def __init__(self, image, work, isa_serial=None, memory_mb=1536, cpus=2):
        self.image = image
        self.work = work
        self.share = os.path.join(work, "share")
        os.makedirs(self.share, exist_ok=True)
        self.console = os.path.join(work, "console.log")
        self.qmp_path = os.path.join(work, "qmp.sock")
        self.qga_path = os.path.join(work, "qga.sock")
        for path in (self.qmp_path, self.qga_path):
            if os.path.exists(path):
                os.unlink(path)
        self.accel = "kvm" if _kvm_works() else "tcg"
        args = [
            "qemu-system-x86_64", "-accel", self.accel, "-m", str(memory_mb),
            "-smp", str(cpus), "-nodefaults", "-no-user-config", "-display", "none",
            "-no-reboot", "-nic", "none",
            "-kernel", os.path.join(image, "vmlinuz"),
            "-initrd", os.path.join(image, "initrd.img"),
            "-append", "root=/dev/vda rw console=ttyS0 quiet panic=-1 systemd.show_status=0",
            "-drive", f"file={os.path.join(image, 'root.img')},format=raw,if=virtio,snapshot=on",
            "-chardev", f"socket,id=qga,path={self.qga_path},server=on,wait=off",
            "-device", "virtio-serial-pci",
            "-device", "virtserialport,chardev=qga,name=org.qemu.guest_agent.0",
            "-qmp", f"unix:{self.qmp_path},server=on,wait=off",
            "-virtfs", f"local,path={self.share},mount_tag=host,security_model=none,id=host",
            "-serial", f"file:{self.console}",
            "-device", "qemu-xhci,id=xhci",
        ]
        if isa_serial:
            # The second serial port (ttyS1, 0x2F8), a 16550 under the 8250 driver.
            args += ["-chardev", f"serial,id=isa1,path={isa_serial}",
                     "-device", "isa-serial,chardev=isa1,index=1"]
        self.started = time.monotonic()
        with open(os.path.join(work, "qemu.log"), "w") as out:
            self.qemu = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT)
        self.qmp = _Channel(self.qmp_path, 30)
        self.qmp.receive(30)  # the greeting
        self.qmp.call("qmp_capabilities")
        self.qga = _Channel(self.qga_path, 30)
        self._sync_agent(180)
        self.boot_seconds = time.monotonic() - self.started
        self.run("mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 host /mnt/host")
        self.plugged = {}

    def _sync_agent(self, timeout):
        deadline = time.monotonic() + timeout
        token = int(time.time()) * 1000
        while time.monotonic() < deadline:
            if self.qemu.poll() is not None:
                raise Failure(f"QEMU ended with {self.qemu.returncode}: see {self.work}/qemu.log")
            # A new token each time: replies to earlier tries may still come, in order.
            token += 1
            try:
                self.qga.send({"execute": "guest-sync", "arguments": {"id": token}})
                while True:
                    reply = self.qga.receive(2)
                    if reply.get("return") == token:
                        return
            except (socket.timeout, TimeoutError, json.JSONDecodeError):
                continue
        raise Failure(f"the guest's agent did not answer within {timeout} s (console: {self.console})")

    # Commands in the guest.
    def run(self, command, user=None, timeout=300, check=True):
        """Runs a shell command in the guest; returns (exit code, stdout, stderr)."""
        if user:
            command = f"runuser -u {user} -- sh -c {shlex.quote(command)}"
        pid = self.qga.call("guest-exec", {"path": "/bin/sh", "arg": ["-c", command],
                                           "capture-output": True})["pid"]
        deadline = time.monotonic() + timeout
        while True:
            status = self.qga.call("guest-exec-status", {"pid": pid})
            if status["exited"]:
                break
            if time.monotonic() > deadline:
                raise Failure(f"in the guest, still running after {timeout} s: {command}")
            time.sleep(0.1)
        out = base64.b64decode(status.get("out-data", "")).decode(errors="replace")
        err = base64.b64decode(status.get("err-data", "")).decode(errors="replace")
        code = status.get("exitcode", -status.get("signal", 0))
        if check and code != 0:
            raise Failure(f"in the guest, exit {code}: {command}\n{out}{err}")
        return code, out, err

    def out(self, command, user=None, timeout=300):
        return self.run(command, user=user, timeout=timeout)[1]

    def spawn(self, command, name, user=None):
        """Starts a command in the background; its output goes to /tmp/NAME.out."""
        inner = f"exec {command} >/tmp/{name}.out 2>&1"
        if user:
            inner = f"exec runuser -u {user} -- sh -c {shlex.quote(inner)}"
        return int(self.out(f"setsid sh -c {shlex.quote(inner)} </dev/null >/dev/null 2>&1 & echo $!"))

    def file(self, path):
        return self.out(f"cat {shlex.quote(path)}")

    def put(self, host_path, name=None):
        """Hands a host file to the guest; returns its path there."""
        name = name or os.path.basename(host_path)
        with open(host_path, "rb") as src, open(os.path.join(self.share, name), "wb") as dst:
            dst.write(src.read())
        return f"/mnt/host/{name}"

    def wait(self, what, command, timeout=60, user=None):
        """Waits until `command` exits 0 in the guest."""
        return wait_for(what, lambda: self.run(command, user=user, check=False)[0] == 0,
                         timeout, every=0.3)

    # USB adapters.
    def plug(self, name, pty):
        """Plugs an FTDI adapter wired to `pty`; returns its ttyUSB node."""
        before = set(self.out("ls /dev/ttyUSB* 2>/dev/null || true").split())
        self.qmp.call("chardev-add", {"id": f"c-{name}", "backend": {
            "type": "serial", "data": {"device": pty}}})
        self.qmp.call("device_add", {"driver": "usb-serial", "id": f"u-{name}", "bus": "xhci.0",
                                     "chardev": f"c-{name}", "always-plugged": True})

        def appeared():
            now = set(self.out("ls /dev/ttyUSB* 2>/dev/null || true").split())
            return sorted(now - before)
        node = wait_for(f"adapter {name} to appear", appeared, 30, every=0.2)[0]
        self.plugged[name] = node
        return node

    def pull(self, name):
        """Pulls an adapter, as a hand takes the cable out."""
        node = self.plugged.pop(name)
        seen = len(self._events())
        self.qmp.call("device_del", {"id": f"u-{name}"})
        wait_for(f"adapter {name} to be gone", lambda: any(
            e.get("event") == "DEVICE_DELETED" and e.get("data", {}).get("device") == f"u-{name}"
            for e in self._events()[seen:]), 30)
        self.qmp.call("chardev-remove", {"id": f"c-{name}"})
        self.wait(f"{node} to go", f"! [ -e {node} ]", 30)

    def _events(self):
        # Events come between replies; a harmless call collects those waiting.
        self.qmp.call("query-status")
        return self.qmp.events

    def shutdown(self):
        if self.qemu.poll() is None:
            try:
                self.qmp.call("quit", timeout=10)
            except Exception:  # noqa: BLE001 - going anyway
                pass
            try:
                self.qemu.wait(20)
            except subprocess.TimeoutExpired:
                self.qemu.kill()
                self.qemu.wait()


def _kvm_works():
    """KVM only where the processor offers it; here it often does not."""
    if os.environ.get("BRENNIX_VM_ACCEL") in ("tcg", "kvm"):
        return os.environ["BRENNIX_VM_ACCEL"] == "kvm"
    try:
        with open("/proc/cpuinfo") as f:
            flags = f.read()
    except OSError:
        return False
    return os.access("/dev/kvm", os.R_OK | os.W_OK) and (" vmx" in flags or " svm" in flags)
