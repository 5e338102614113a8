#!/usr/bin/env python3
"""Opens a recording with transaction files of many ports in the built player and reports, per
file, the time from start until the player has opened it and sits idle (its last CPU use), and
the process's peak resident memory (it is then ended with SIGTERM). The same recording without
a transaction file is the reference each figure is compared with."""
import os, resource, signal, subprocess, sys, tempfile, time

def write_xml(path, ports, records, line_text):
    with open(path, "w") as f:
        f.write("<Norv>\n")
        for p in range(ports):
            f.write('<POSATM><Port Name="Port %d">' % (p + 1))
            for r in range(records):
                start = 1373536800 + r * 2
                f.write('<Result Start="%d" End="%d"><Line Value="%s"/></Result>' % (start, start + 1, line_text))
            f.write("</Port></POSATM>\n")
        f.write("</Norv>\n")

def catches_sigterm(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)) != 0
    except OSError:
        pass
    return False

def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError):
        return None

def run(player, ps, limit):
    began = time.monotonic()
    proc = subprocess.Popen([player, ps], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Opened: the player has used no CPU time for half a second.
    last_busy, ticks = began, cpu_ticks(proc.pid)
    while proc.poll() is None and time.monotonic() - last_busy < 0.5 and time.monotonic() - began < limit:
        time.sleep(0.02)
        now_ticks = cpu_ticks(proc.pid)
        if now_ticks != ticks:
            ticks, last_busy = now_ticks, time.monotonic()
    opened = last_busy - began
    while not catches_sigterm(proc.pid) and proc.poll() is None:
        time.sleep(0.005)
    proc.send_signal(signal.SIGTERM)
    deadline = time.monotonic() + limit
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            return opened, usage.ru_maxrss / 1024.0, opened < limit
        if time.monotonic() > deadline:
            proc.kill()
            pid, status, usage = os.wait4(proc.pid, 0)
            return opened, usage.ru_maxrss / 1024.0, False
        time.sleep(0.02)

def report(name, size, result, base_time, base_rss):
    took, rss, ended = result
    note = "" if ended else " (still loading; killed)"
    print("%s (%.1f MB): %.2f s (x%.1f), peak %.0f MB (x%.1f)%s" %
          (name, size, took, took / base_time, rss, rss / base_rss, note))

def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 120
    player = os.path.join(build, "app/clipora")
    tool = os.path.join(build, "tools/mkrecording/mkrecording")
    with tempfile.TemporaryDirectory() as work:
        os.environ["TMPDIR"] = work
        ps = os.path.join(work, "rec.ps")
        subprocess.run([tool, "--quiet", "--out", ps, "--video", "0:mpeg4", "--duration", "2", "--fps", "10"],
                       check=True)
        run(player, ps, limit)  # the first start in a fresh display builds caches
        base_time, base_rss, _ = run(player, ps, limit)
        print("no transaction file: %.2f s, peak %.0f MB" % (base_time, base_rss))
        text = "TOTAL 12.50&#13;&#10;CASH"
        for ports in (2000, 20000):
            xml = os.path.join(work, "rec.xml")
            write_xml(xml, ports, 3, text)
            size = os.path.getsize(xml) / 1e6
            report("%5d ports" % ports, size, run(player, ps, limit), base_time, base_rss)
            os.remove(xml)
        # Hostile files near the reader's size limit: one long line, and masses of empty elements.
        others = {
            "one 60 MB line": lambda f: f.write('<Norv><POSATM><Port Name="COM1"><Result Start="1" End="2">'
                                                '<Line Value="' + "X" * 60000000 + '"/></Result></Port></POSATM></Norv>'),
            "63 MB of empty Results": lambda f: f.write('<Norv><POSATM><Port Name="COM1">' + "<Result/>" * 7000000 +
                                                        '</Port></POSATM></Norv>'),
            "63 MB of other empty elements": lambda f: f.write('<Norv><POSATM><Port Name="COM1">' + "<a/>" * 15750000 +
                                                               '</Port></POSATM></Norv>'),
        }
        for name, write in others.items():
            xml = os.path.join(work, "rec.xml")
            with open(xml, "w") as f:
                write(f)
            size = os.path.getsize(xml) / 1e6
            report(name, size, run(player, ps, limit), base_time, base_rss)
            os.remove(xml)

main()
