#!/usr/bin/env python3
"""What the packages must show on a real Linux system (run by tests/vm/run).

Two boots of the guest, each from the image as it was built:
  product  the packages as built: the adapter as udev names it, the FT232B
           refusing the product's speed, whole updates through the 8250
           driver of a 16550 whose clock is raised (command line and window);
  station  the station under systemd on FTDI adapters that come and go
           (a test build at a speed the chip makes): updates, a pull, a
           stop, exclusion through the sandbox, log rotation, restarts,
           upgrade, removal and purge.
Every check prints what it saw; the run fails when one fails.
"""

import argparse
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vm import Failure, Guest, Sim, wait_for  # noqa: E402

STATION = "brennix-station@line1.service"
LOG = "/var/log/brennix/line1.jsonl"
METRICS = "/var/lib/prometheus/node-exporter/brennix-line1.prom"


class Checks:
    def __init__(self):
        self.passed = []
        self.failed = []

    def check(self, name, fn, *args):
        started = time.monotonic()
        try:
            detail = fn(*args)
        except (Failure, AssertionError) as e:
            self.failed.append(name)
            print(f"FAIL  {name} ({time.monotonic() - started:.0f} s)\n      "
                  + str(e).replace("\n", "\n      "), flush=True)
            return False
        except Exception:  # noqa: BLE001 - a broken check is a failed one
            self.failed.append(name)
            print(f"FAIL  {name}\n" + traceback.format_exc(), flush=True)
            return False
        self.passed.append(name)
        print(f"ok    {name} ({time.monotonic() - started:.0f} s)", flush=True)
        for line in (detail or "").splitlines():
            print(f"      {line}", flush=True)
        return True


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def padded(image_path):
    """The flash a whole update leaves: the image, its last page filled as erased."""
    with open(image_path, "rb") as f:
        data = f.read()
    return data + b"\xff" * (-len(data) % 256)


def written_over(*image_paths):
    """The flash after whole updates with each image in turn: each erases the
    1 KiB blocks it needs and writes its pages; what lies beyond stays."""
    flash = bytearray()
    for path in image_paths:
        image = padded(path)
        erased = -(-len(image) // 1024) * 1024
        flash.extend(b"\xff" * max(0, erased - len(flash)))
        flash[:erased] = b"\xff" * erased
        flash[:len(image)] = image
    end = len(flash.rstrip(b"\xff"))
    return bytes(flash[:-(-end // 256) * 256])


def records(text):
    out = []
    for line in text.splitlines():
        if line.strip():
            out.append(json.loads(line))  # a torn line fails here
    return out


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# The packages as built, on the 16550 and on an FTDI adapter.
def product(args, checks):
    work = tempfile.mkdtemp(prefix="product.", dir=args.work)
    isa = Sim(args.sim, work, "isa16550")
    sims = [isa]
    try:
        guest = Guest(args.image, work, isa_serial=isa.port)
    except BaseException:
        isa.stop()
        raise
    try:
        print(f"      guest up in {guest.boot_seconds:.1f} s ({guest.accel})", flush=True)
        flash = guest.put(args.flash_deb)
        window = guest.put(args.window_deb)

        def install():
            out = guest.out(f"cd /mnt/host && apt-get install -y ./{os.path.basename(flash)} "
                            f"./{os.path.basename(window)} 2>&1")
            expect("Setting up brennix-flash" in out and "Setting up brennix-update" in out, out)
            sizes = guest.out("dpkg-query -W -f='${Package} ${Version} ${Installed-Size} KiB\\n' "
                              "brennix-flash brennix-update")
            return "apt-get install ./… offline, no download: \n" + sizes
        if not checks.check("apt installs both packages in the guest", install):
            return

        def no_graphics():
            status = guest.file("/var/lib/dpkg/status")
            packages = {}
            for block in status.split("\n\n"):
                fields = dict(l.split(": ", 1) for l in block.splitlines() if ": " in l)
                if "Package" in fields and "install ok installed" in fields.get("Status", ""):
                    packages[fields["Package"]] = fields
            need, seen = ["brennix-flash"], set()
            while need:
                name = need.pop()
                if name in seen or name not in packages:
                    continue
                seen.add(name)
                for alt in packages[name].get("Depends", "").split(","):
                    first = alt.split("|")[0].split("(")[0].strip().split(":")[0]
                    if first:
                        need.append(first)
            graphics = sorted(n for n in seen if any(g in n for g in (
                "libqt6gui", "libqt6widgets", "libx11-", "libxcb", "libgl1", "libglx", "libegl",
                "mesa", "libwayland", "libfontconfig", "libfreetype", "libxkbcommon")))
            size = sum(int(packages[n].get("Installed-Size", 0)) for n in seen)
            own = int(packages["brennix-flash"]["Installed-Size"])
            expect(not graphics, f"the station's package needs {graphics}")
            return (f"brennix-flash {own} KiB; with all it depends on, {len(seen)} packages, "
                    f"{size / 1024:.1f} MiB, no graphics library among them")
        checks.check("the station's package installs without a graphics stack", no_graphics)

        usb = Sim(args.sim, work, "usb-a")
        sims.append(usb)
        node = guest.plug("a", usb.port)
        name = os.path.basename(node)

        def udev_names_it():
            props = dict(line.split("=", 1) for line in guest.out(
                f"udevadm info --query=property --name={node}").splitlines() if "=" in line)
            decode = lambda s: s.encode().decode("unicode_escape")  # noqa: E731
            model, vendor = decode(props["ID_MODEL_ENC"]).strip(), decode(props["ID_VENDOR_ENC"]).strip()
            serial, vid, pid = props["ID_SERIAL_SHORT"], props["ID_VENDOR_ID"], props["ID_MODEL_ID"]
            timer = guest.out(f"cat /sys/bus/usb-serial/devices/{name}/latency_timer").strip()
            text = guest.out("brennix-flash --list-ports", user="tech")
            line = next((l for l in text.splitlines() if l.startswith(name)), "")
            want = f"{name}  {model}, {vendor}, serial {serial}, {vid}:{pid}, latency timer {timer} ms"
            expect(line == want, f"listed: {line!r}\nudev:   {want!r}")
            port = next(json.loads(l) for l in guest.out("brennix-flash --list-ports --json",
                                                         user="tech").splitlines()
                        if json.loads(l)["name"] == name)
            expect((port["description"], port["manufacturer"], port["serial_number"],
                    port["vid"].lower(), port["pid"].lower(), port["latency_timer_ms"]) ==
                   (model, vendor, serial, vid, pid, int(timer)), json.dumps(port))
            return f"--list-ports: {line}\n--json: {json.dumps(port)}"
        checks.check("--list-ports names the adapter as udev knows it", udev_names_it)

        def ft232b_refuses():
            code, out, err = guest.run(f"brennix-flash --port {node}", user="tech", check=False)
            expect(code == 3, f"exit {code}\n{out}{err}")
            said = out + err
            expect("where 4681728 was asked for" in said and "The driver set 9600 baud" in said, said)
            expect(not usb.requests(), f"frames reached the device: {usb.requests()}")
            return f"exit 3: {next(l for l in said.splitlines() if 'baud' in l)}\nthe device saw no frame"
        checks.check("an FT232B at 4681728 is refused before any frame", ft232b_refuses)
        guest.pull("a")
        usb.stop()

        def raised_clock_update():
            guest.run("setserial /dev/ttyS1 baud_base 4681728")
            started = time.monotonic()
            code, out, err = guest.run("brennix-flash --port /dev/ttyS1", user="tech", check=False)
            seconds = time.monotonic() - started
            expect(code == 0 and out.rstrip().endswith("Update OK"), f"exit {code}\n{out}{err}")
            # The flasher reads the speed back and refuses a driver that did not
            # set it; the host's end of the wire is set to the nearest standard one.
            host = sorted({l.split()[1] for l in isa.log() if l.startswith("speed ")})
            return (f"as tech (dialout), 8250 with baud_base 4681728: Update OK in {seconds:.1f} s"
                    f" (the host's end of the line at {', '.join(host)})")
        checks.check("a whole update at 4681728 through the 8250 driver", raised_clock_update)

        def window_update():
            guest.spawn("Xvfb :1 -screen 0 640x480x24 -nolisten tcp", "xvfb", user="tech")
            guest.wait("the X server", "DISPLAY=:1 xdpyinfo >/dev/null 2>&1 || "
                       "[ -S /tmp/.X11-unix/X1 ]", 60)
            before = isa.requests().count("F2")
            guest.spawn("env DISPLAY=:1 brennix-update", "window", user="tech")
            wid = wait_for("the window", lambda: guest.run(
                "DISPLAY=:1 xdotool search --onlyvisible --class brennix-update", user="tech",
                check=False)[1].split(), 90, every=0.5)[0]
            # The keyboard as a technician uses it: from START, back to the
            # port list, the next port (ttyS1 after the console's ttyS0), START.
            guest.run(f"DISPLAY=:1 xdotool windowfocus --sync {wid} key --delay 200 "
                      "shift+Tab Down Tab space", user="tech")
            state = "/home/tech/.local/state/brennix-update/updates.jsonl"
            guest.wait("the window's record", f"[ -s {state} ]", 120)
            record = records(guest.file(state))[-1]
            guest.run("DISPLAY=:1 xwd -root -silent -out /tmp/window.xwd", user="tech", check=False)
            guest.run("cp /tmp/window.xwd /mnt/host/window.xwd", check=False)
            guest.run("pkill -u tech brennix-update; pkill -u tech Xvfb", check=False)
            expect(record["ok"] and record["port_path"] == "/dev/ttyS1", json.dumps(record))
            expect(isa.requests().count("F2") == before + 1, "the window's update never reached the device")
            # The form's boxes fit Tahoma; of Debian's fonts only DejaVu's
            # condensed cut keeps the port's label whole, and the package brings it.
            condensed = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"
            expect(guest.run(f"test -e {condensed}", check=False)[0] == 0,
                   f"the package brought no {condensed}")
            shot = os.path.join(args.work, "vm-window.png")
            if shutil.which("convert"):
                subprocess.run(["convert", f"xwd:{guest.share}/window.xwd", shot], check=False)
            return (f"keys shift+Tab Down Tab space under Xvfb: record ok on {record['port_path']}, "
                    f"{record['pages']} pages" + (f"; screenshot {shot}" if os.path.exists(shot) else ""))
        checks.check("the window updates through the 8250 driver, by keyboard", window_update)

        def flash_is_image():
            dump = isa.dump()
            expect(dump == padded(args.image_product),
                   f"the flash ({len(dump)} bytes) is not the embedded image")
            return f"the flash equals the embedded image ({len(dump)} bytes, sha256 {sha256(args.image_product)[:16]}…)"
        checks.check("the unit's flash is the embedded image", flash_is_image)
    finally:
        guest.shutdown()
        for sim in sims:
            sim.stop()


# The station as systemd runs it, on FTDI adapters.
class Station:
    def __init__(self, args, guest, work):
        self.args = args
        self.guest = guest
        self.work = work
        self.sims = []

    def plug(self, slot, faults=()):
        # Every unit a device of its own: a CPU identifier of its own.
        cpu = f"{0x5A000000 + len(self.sims):08X}"
        sim = Sim(self.args.sim, self.work, f"{slot}-{len(self.sims)}", faults=faults,
                  extra=["--cpu-id", cpu])
        self.sims.append(sim)
        # The adapter's USB port is the slot's number: by-path names the slot.
        g = self.guest
        before = set(g.out("ls /dev/ttyUSB* 2>/dev/null || true").split())
        g.qmp.call("chardev-add", {"id": f"c-{slot}", "backend": {
            "type": "serial", "data": {"device": sim.port}}})
        g.qmp.call("device_add", {"driver": "usb-serial", "id": f"u-{slot}", "bus": "xhci.0",
                                  "port": slot[-1], "chardev": f"c-{slot}", "always-plugged": True})
        node = wait_for(f"{slot} to appear", lambda: sorted(set(g.out(
            "ls /dev/ttyUSB* 2>/dev/null || true").split()) - before), 30, every=0.2)[0]
        g.plugged[slot] = node
        return sim, node

    def pull(self, slot):
        self.guest.pull(slot)

    def log(self, path=LOG):
        code, out, _ = self.guest.run(f"cat {path}", check=False)
        return records(out) if code == 0 else []

    def wait_records(self, count, timeout=120):
        return wait_for(f"{count} records in {LOG}", lambda: len(self.log()) >= count and
                         self.log(), timeout, every=0.5)

    def main_pid(self):
        return int(self.guest.out(f"systemctl show -p MainPID --value {STATION}").strip())

    def show(self, *props):
        out = self.guest.out(f"systemctl show {STATION} " + " ".join(f"-p {p}" for p in props))
        return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def writing(sim, pages=3, timeout=60):
    wait_for("the station to write pages", lambda: sim.requests().count("F9") >= pages, timeout)


def station(args, checks):
    work = tempfile.mkdtemp(prefix="station.", dir=args.work)
    guest = Guest(args.image, work)
    s = Station(args, guest, work)
    try:
        print(f"      guest up in {guest.boot_seconds:.1f} s ({guest.accel})", flush=True)
        flash = guest.put(args.flash_deb)
        window = guest.put(args.window_deb)
        test = guest.put(args.test_deb)
        nxt = guest.put(args.next_deb)
        small = guest.put(args.image_small)

        def install():
            # The node exporter's textfile folder, as its package leaves it: root's,
            # in a folder of the exporter's own user.
            guest.run("useradd --system prometheus && mkdir -p /var/lib/prometheus/node-exporter && "
                      "chown prometheus: /var/lib/prometheus")
            guest.out(f"apt-get install -y {flash} {window}")
            out = guest.out(f"dpkg -i {test} 2>&1")
            expect("Setting up brennix-flash" in out, out)
            conf = "\n".join([
                "watch = slot1=/dev/serial/by-path/*-usb-0:1:1.0-port0",
                "watch = slot2=/dev/serial/by-path/*-usb-0:2:1.0-port0",
                "watch = slot3=/dev/serial/by-path/*-usb-0:3:1.0-port0",
                f"log = {LOG}", "station = vm-line", "field = line=1", "quiet = true",
                f"metrics = {METRICS}", "metrics-label = line", ""])
            guest.run(f"printf %s {shlex.quote(conf)} >/etc/brennix/station/line1.conf")
            guest.run(f"systemctl start {STATION}")
            guest.wait("the station to run", f"systemctl is-active --quiet {STATION}", 30)
            user = guest.out("ps -o user= -p $(systemctl show -p MainPID --value " + STATION + ")")
            sandbox = guest.out(f"systemd-analyze security {STATION} --no-pager | tail -n1")
            return (f"{guest.out('dpkg-query -W brennix-flash').strip()} (the test build), "
                    f"running as {user.strip()}\n{sandbox.strip()}")
        if not checks.check("the station starts under systemd", install):
            return

        def units_one_after_another():
            done = []
            for n, slot in enumerate(("slot1", "slot2"), 1):
                sim, node = s.plug(slot)
                timers = []
                while len(s.log()) < n:
                    timers.append(guest.out(
                        f"cat /sys/bus/usb-serial/devices/{os.path.basename(node)}/latency_timer "
                        "2>/dev/null || true").strip())
                    time.sleep(0.2)
                rec = s.log()[n - 1]
                after = guest.out(f"cat /sys/bus/usb-serial/devices/{os.path.basename(node)}/latency_timer").strip()
                s.pull(slot)
                expect(rec["ok"] and rec["label"] == slot, json.dumps(rec))
                expect(sim.dump() == padded(args.image_a), f"{slot}: the flash is not the image")
                expect("1" in timers and after == "0",
                       f"latency timer during the update {sorted(set(timers))}, after {after}")
                done.append(f"{slot}: ok, {rec['pages']} pages, flash equal to the image; "
                            f"latency timer {after} before, 1 while it was written, {after} after")
            time.sleep(1)
            expect(len(s.log()) == 2, f"{len(s.log())} records for two units")
            # The figures, where the node exporter reads them, through the sandbox.
            figures = guest.out(f"cat {METRICS}")
            ok = 'brennix_flash_units_total{station="vm-line",line="1",result="ok"} 2'
            expect(ok in figures, figures)
            return "\n".join(done + [f"{METRICS}: {ok}"])
        checks.check("units plugged one after another are each updated once", units_one_after_another)

        def exclusion():
            sim, node = s.plug("slot3")
            writing(sim)
            pid = s.main_pid()
            by_id = guest.out(f"ls /dev/serial/by-id/*{os.path.basename(node)}* 2>/dev/null; "
                              f"for l in /dev/serial/by-id/*; do [ \"$(readlink -f $l)\" = {node} ] && echo $l; done "
                              "| head -n1").split()[-1]
            rdev = guest.out(f"stat -c '%t %T' {node}").split()
            guest.run(f"rm -f /tmp/alias && mknod /tmp/alias c {int(rdev[0], 16)} {int(rdev[1], 16)} && "
                      "chgrp dialout /tmp/alias && chmod 660 /tmp/alias")
            seen = []
            for other in (by_id, "/tmp/alias"):
                code, out, err = guest.run(f"brennix-flash --port {other}", user="tech", check=False)
                said = out + err
                expect(code == 3 and f"process {pid}, brennix-flash" in said,
                       f"{other}: exit {code}\n{said}")
                seen.append(f"{other}: exit 3, " + next(l for l in said.splitlines() if "process" in l).strip())
            locks = guest.out("ls /run/lock")
            expect("brennix-tty-188-" in locks, f"no device lock in /run/lock: {locks}")
            s.wait_records(3)
            s.pull("slot3")
            expect(s.log()[2]["ok"], json.dumps(s.log()[2]))
            expect(sim.dump() == padded(args.image_a), "the station's unit was disturbed")
            return "\n".join(seen) + f"\nthe station's lock in /run/lock: {locks.split()}"
        checks.check("another name of the station's device is refused, naming the station", exclusion)

        def pulled_mid_update():
            sim, node = s.plug("slot1", faults=["F9#40:delay=180"])
            # Pulled while the device holds back its reply: no byte is under way.
            wait_for("page 40's request", lambda: any("fault F9#40" in l for l in sim.log()), 90, 0.005)
            s.pull("slot1")
            rec = s.wait_records(4)[3]
            expect(not rec["ok"] and rec["step"] == "write" and rec["pages"] == 39, json.dumps(rec))
            expect("went away" in (rec["advice"] or "") or "unplugged" in (rec["advice"] or ""),
                   json.dumps(rec))
            sim.stop()
            return (f"record: step {rec['step']}, pages {rec['pages']}, message "
                    f"{rec['message']!r}\nadvice: {rec['advice']}")
        checks.check("a unit pulled during its update ends with its true record", pulled_mid_update)

        def rotation():
            before = len(s.log())
            sim, _ = s.plug("slot2")
            writing(sim)
            guest.run("logrotate -f /etc/logrotate.d/brennix-flash")
            expect(guest.run(f"[ -e {LOG}.1 ]", check=False)[0] == 0, "nothing was rotated")
            wait_for("the unit under way", lambda: sim.requests()[-1:] == ["F2"] or
                      len(s.log()) + len(s.log(LOG + ".1")) > before, 90, 0.5)
            time.sleep(2)
            s.pull("slot2")
            sim2, _ = s.plug("slot3")
            wait_for("the next unit's record", lambda: len(s.log()) + len(s.log(LOG + ".1")) >= before + 2, 120, 0.5)
            s.pull("slot3")
            old, new = s.log(LOG + ".1"), s.log()
            units = [r["unit"] for r in old + new]
            expect(len(units) == before + 2 and len(set(units)) == len(units),
                   f"{len(old)} + {len(new)} records for {before + 2} units: {units}")
            journal = guest.out(f"journalctl -u {STATION} --no-pager -o cat")
            expect("is no longer the file of that name" in journal, journal[-2000:])
            mode = guest.out(f"stat -c '%U:%G %a' {LOG} {LOG}.1")
            return (f"{len(old)} records in line1.jsonl.1, {len(new)} in line1.jsonl, none twice, none torn;"
                    f" modes {mode.split(chr(10))}")
        checks.check("logrotate turns the log over during a shift and no record is lost", rotation)

        def stop_drains():
            count = len(s.log())
            sim, _ = s.plug("slot1")
            writing(sim)
            guest.run(f"systemctl stop {STATION}", timeout=300)
            state = s.show("ActiveState", "Result", "ExecMainStatus")
            rec = s.log()[count]
            s.pull("slot1")
            expect(state == {"ActiveState": "inactive", "Result": "success", "ExecMainStatus": "0"},
                   str(state))
            expect(rec["ok"] and sim.dump() == padded(args.image_a), json.dumps(rec))
            return f"systemctl stop during the update: {state}; the unit finished: ok, {rec['pages']} pages"
        checks.check("systemctl stop lets the unit under way finish", stop_drains)

        def hang_up_and_cancel():
            guest.run(f"systemctl start {STATION}")
            pid = s.main_pid()
            guest.run(f"systemctl kill -s HUP {STATION}")
            time.sleep(2)
            expect(s.main_pid() == pid and s.show("ActiveState")["ActiveState"] == "active",
                   f"after SIGHUP: {s.show('ActiveState', 'MainPID')}")
            count = len(s.log())
            sim, _ = s.plug("slot2")
            writing(sim)
            restarts = int(s.show("NRestarts")["NRestarts"])
            # The documented cancel: a second stop while the first drains.
            guest.run(f"systemctl stop --no-block {STATION}")
            guest.wait("the drain", f"journalctl -u {STATION} -o cat | grep -q 'under way will finish'", 30)
            guest.run(f"systemctl kill -s TERM {STATION}")
            guest.wait("the station to end", f"! systemctl is-active --quiet {STATION}", 60)
            rec = s.wait_records(count + 1)[count]
            s.pull("slot2")
            time.sleep(12)  # past RestartSec
            state = s.show("ActiveState", "ExecMainStatus", "NRestarts")
            guest.run(f"systemctl reset-failed {STATION}", check=False)
            expect(not rec["ok"] and "cancelled" in (rec["message"] or ""), json.dumps(rec))
            expect(state["ExecMainStatus"] == "143" and int(state["NRestarts"]) == restarts and
                   state["ActiveState"] != "active", str(state))
            return (f"SIGHUP: still running (MainPID {pid}); stop, then kill -s TERM: "
                    f"{rec['message']!r}, exit 143, not restarted ({state['ActiveState']})")
        checks.check("SIGHUP leaves the station running; the documented cancel cancels and it stays stopped",
                     hang_up_and_cancel)

        def operators_read():
            code, out, _ = guest.run(f"cat {LOG}", user="operator", check=False)
            other, _, err = guest.run(f"cat {LOG}", user="visitor", check=False)
            mode = guest.out(f"stat -c '%U:%G %a' /var/log/brennix {LOG}").split("\n")
            expect(code == 0 and records(out) and other != 0, f"operator {code}, visitor {other}: {err}")
            return (f"operator (adm) reads {len(records(out))} records; visitor refused ({err.strip()});"
                    f" {mode[0]}, {mode[1]}")
        checks.check("an operator in adm reads the records, others do not", operators_read)

        def restart_remembers():
            guest.run(f"systemctl start {STATION}")
            count = len(s.log())
            sim, _ = s.plug("slot1")
            rec = s.wait_records(count + 1)[count]
            expect(rec["ok"], json.dumps(rec))
            writes = sim.requests().count("F9")
            guest.run(f"systemctl restart {STATION}", timeout=300)
            again = s.wait_records(count + 2)[count + 1]
            s.pull("slot1")
            expect(again["ok"] and again["pages"] == 0 and again["cpu_id"] == rec["cpu_id"] and
                   any("holds this image already" in n for n in again["notes"]), json.dumps(again))
            expect(sim.requests().count("F9") == writes and sim.requests().count("F8") ==
                   (writes + 3) // 4, f"written again: {sim.requests()[-6:]}")
            guest.run(f"systemctl stop {STATION}")
            return (f"restarted with the unit in its slot: record ok, 0 pages, "
                    f"{again['notes'][0]!r}; the device saw no erase or write after the restart")
        checks.check("a restart does not write again a unit already written with this image",
                     restart_remembers)

        def left_alone():
            guest.run("printf 'watch = /dev/ttyS*\nlog = /var/log/brennix/line3.jsonl\n' "
                      ">/etc/brennix/station/line3.conf && systemctl start brennix-station@line3")
            guest.wait("the station's word on ttyS3", "journalctl -u brennix-station@line3 -o cat | "
                       "grep -q 'ttyS3 has no UART'", 30)
            time.sleep(2)
            said = guest.out("journalctl -u brennix-station@line3 -o cat | grep 'leaves it alone'")
            records_made = guest.run("cat /var/log/brennix/line3.jsonl", check=False)[1]
            guest.run("systemctl stop brennix-station@line3; rm /etc/brennix/station/line3.conf "
                      "/var/log/brennix/line3.jsonl", check=False)
            lines = said.strip().splitlines()
            expect(any("ttyS0 is the system's console" in l for l in lines) and
                   sum("has no UART" in l for l in lines) == 3 and len(lines) == 4 and
                   not records_made.strip(), said + records_made)
            return "\n".join(lines) + "\nno record, no frame"
        checks.check("watch = /dev/ttyS* leaves the console and ports without a UART alone", left_alone)

        def busy_port_waits():
            conf = "watch = slot4=/dev/serial/by-path/*-usb-0:4:1.0-port0\nlog = /var/log/brennix/line4.jsonl\n"
            guest.run(f"printf '{conf}' >/etc/brennix/station/line4.conf")
            sim, node = s.plug("slot4")
            holder = guest.spawn(f"flock {node} sleep 8", "holder", user="tech")
            guest.run("sleep 1; systemctl start brennix-station@line4")
            log = "/var/log/brennix/line4.jsonl"
            guest.wait("the refusal", f"[ -s {log} ]", 30)
            first = records(guest.file(log))
            guest.wait("the update", f"[ $(wc -l <{log}) -ge 2 ]", 60)
            recs = records(guest.file(log))
            guest.run("systemctl stop brennix-station@line4")
            s.pull("slot4")
            expect(len(first) == 1 and not first[0]["ok"] and not first[0]["final"] and
                   "in use by another program" in first[0]["message"], json.dumps(first))
            expect(len(recs) == 2 and recs[1]["ok"] and sim.dump() == padded(args.image_a),
                   json.dumps(recs))
            return (f"held by tech's flock (process {holder}): {first[0]['message'].splitlines()[-1]}"
                    f"\nonce free: ok, {recs[1]['pages']} pages; two records in all")
        checks.check("a port another program holds is updated once it is free", busy_port_waits)

        def twenty_adapters():
            conf = ("watch = slot4=/dev/serial/by-path/*-usb-0:4:1.0-port0\n"
                    "log = /var/log/brennix/line4.jsonl\nimage = /srv/brennix/small.img\n")
            guest.run(f"mkdir -p /srv/brennix && cp {small} /srv/brennix/small.img && "
                      f"rm -f /var/log/brennix/line4.jsonl && printf '{conf}' "
                      ">/etc/brennix/station/line4.conf && systemctl start brennix-station@line4")
            log = "/var/log/brennix/line4.jsonl"
            for n in range(1, 21):
                s.plug("slot4")
                guest.wait(f"unit {n}", f"[ $(wc -l <{log} 2>/dev/null || echo 0) -ge {n} ]", 60)
                s.pull("slot4")
            recs = records(guest.file(log))
            guest.run("systemctl stop brennix-station@line4; rm /etc/brennix/station/line4.conf")
            refused = [r for r in recs if not r["ok"]]
            expect(len(recs) == 20 and not refused and len({r["cpu_id"] for r in recs}) == 20,
                   json.dumps(refused or recs[-1]))
            return "20 adapters plugged and pulled in a row: 20 records, all ok, none refused"
        checks.check("twenty adapters in a row, none refused for permission", twenty_adapters)

        def journal():
            out = guest.out(f"journalctl -u {STATION} --no-pager -o cat")
            expect("stopping: no new units; 1 under way will finish" in out, out[-2000:])
            return "\n".join(out.splitlines()[-4:])
        checks.check("the station's lines are in its journal", journal)

        def restarts():
            drop = f"/run/systemd/system/{STATION}.d"
            guest.run(f"mkdir -p {drop} && printf '[Service]\\nTasksMax=1\\nRestartSec=2s\\n' "
                      f">{drop}/tasks.conf && systemctl daemon-reload && systemctl start {STATION}",
                      check=False)
            # Read while systemd waits to start it again: once the new run has
            # begun, its status is that run's (0 while it runs).
            def failed_after_a_restart():
                shown = s.show("NRestarts", "SubState", "ExecMainStatus")
                return (shown if int(shown["NRestarts"]) >= 1 and shown["SubState"] == "auto-restart"
                        else None)
            status = wait_for("a restart", failed_after_a_restart, 60, 0.2)["ExecMainStatus"]
            said = guest.out(f"journalctl -u {STATION} --no-pager -o cat | grep 'cannot start' | tail -n1")
            guest.run(f"rm -r {drop} && systemctl daemon-reload && systemctl stop {STATION}; "
                      f"systemctl reset-failed {STATION}", check=False)
            expect(status == "5" and "no unit was begun" in said, f"exit {status}: {said}")
            # A mistake in the settings is for a person to mend.
            guest.run("printf 'watch = /dev/ttyUSB*\\nspeed = 9\\n' >/etc/brennix/station/line2.conf")
            guest.run("systemctl start brennix-station@line2.service", check=False)
            time.sleep(5)
            other = guest.out("systemctl show brennix-station@line2.service -p ExecMainStatus "
                              "-p NRestarts -p ActiveState")
            guest.run("systemctl reset-failed brennix-station@line2.service; "
                      "rm /etc/brennix/station/line2.conf", check=False)
            expect("ExecMainStatus=2" in other and "NRestarts=0" in other, other)
            return f"no threads: exit 5, restarted ({said.strip()})\nsettings mistake: {other.split()}"
        checks.check("a start failure is restarted, a settings mistake is not", restarts)

        def upgrade():
            guest.run(f"systemctl start {STATION}")
            count = len(s.log())
            old_pid = s.main_pid()
            sim, _ = s.plug("slot1")
            writing(sim)
            guest.out(f"dpkg -i {nxt} 2>&1", timeout=400)
            rec = s.log()[count]
            expect(rec["ok"] and rec["image"]["sha256"] == sha256(args.image_a),
                   "the unit under way: " + json.dumps(rec))
            new_pid = s.main_pid()
            exe = guest.out(f"readlink /proc/{new_pid}/exe").strip()
            expect(new_pid != old_pid and exe == "/usr/bin/brennix-flash", f"{old_pid} → {new_pid} {exe}")
            # The new program meets the unit still in its slot as a unit of its
            # own, with other firmware to write; then a unit plugged in anew.
            again = next(r for r in s.wait_records(count + 2)[count + 1:] if r["label"] == "slot1")
            s.pull("slot1")
            expect(again["ok"] and again["run"] != rec["run"] and
                   again["image"]["sha256"] == sha256(args.image_b) and
                   sim.dump() == written_over(args.image_a, args.image_b),
                   "the unit again: " + json.dumps(again))
            seen = len(s.log())
            sim2, _ = s.plug("slot2")
            rec2 = next(r for r in s.wait_records(seen + 1)[seen:] if r["label"] == "slot2")
            s.pull("slot2")
            expect(rec2["ok"] and rec2["image"]["sha256"] == sha256(args.image_b) and
                   sim2.dump() == padded(args.image_b), "the next unit: " + json.dumps(rec2))
            return (f"dpkg -i during a unit: it finished on the old program with firmware "
                    f"{rec['image']['version']}; the station restarted ({old_pid} → {new_pid}, {exe});"
                    f" the units after it got firmware {rec2['image']['version']}")
        checks.check("an upgrade lets the unit finish and restarts the station on the new program",
                     upgrade)

        def remove_and_purge():
            guest.out("dpkg -r brennix-update brennix-flash 2>&1", timeout=400)
            failed = guest.out("systemctl list-units --failed --no-legend --plain").strip()
            dangling = guest.out("find /etc/systemd/system -xtype l -name 'brennix*'").strip()
            state = guest.out("systemctl is-system-running || true").strip()
            expect(not failed and not dangling and state == "running",
                   f"failed: {failed!r} dangling: {dangling!r} system: {state}")
            guest.out(f"dpkg --purge brennix-flash 2>&1")
            kept = guest.out("ls /etc/brennix/station; ls -d /var/log/brennix 2>&1 || true")
            expect("line1.conf" in kept and "No such file" in kept, kept)
            # Once the user's files are gone, purging leaves nothing.
            guest.out(f"apt-get install -y {flash} && rm /etc/brennix/station/line1.conf && "
                      "dpkg --purge brennix-flash")
            left = guest.out("ls -d /etc/brennix /var/log/brennix /etc/logrotate.d/brennix-flash "
                             "2>/dev/null || true").strip()
            expect(not left, left)
            return ("removed: nothing failed, no dangling link, system running; purged: the "
                    "user's line1.conf kept, the records gone; purged without user files: nothing left")
        checks.check("removal stops the station cleanly; purge keeps only the user's files", remove_and_purge)
    finally:
        guest.shutdown()
        for sim in s.sims:
            sim.stop()


def main():
    p = argparse.ArgumentParser()
    for name in ("image", "work", "sim", "flash-deb", "window-deb", "test-deb", "next-deb",
                 "image-product", "image-a", "image-b", "image-small"):
        p.add_argument(f"--{name}", required=True)
    p.add_argument("--only", nargs="*", default=["product", "station"])
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    checks = Checks()
    started = time.monotonic()
    for name, boot in (("product", product), ("station", station)):
        if name in args.only:
            print(f"== {name}", flush=True)
            try:
                boot(args, checks)
            except Exception:  # noqa: BLE001 - a boot that broke fails the run
                checks.failed.append(name)
                print(f"FAIL  {name}\n" + traceback.format_exc(), flush=True)
    print(f"real-system checks: {len(checks.passed)} passed, {len(checks.failed)} failed "
          f"in {time.monotonic() - started:.0f} s", flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
