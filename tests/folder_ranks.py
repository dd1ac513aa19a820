#!/usr/bin/env python3
"""The folders of src/ only look down: a file includes headers of its own floor or of a floor below.

Usage: folder_ranks.py SRC_DIR

Prints every include that runs up a floor and fails when there is one. What two floors share goes
down to the lower; where a lower floor must call up, it calls through entry points the Simulator
gives it.
"""
import os
import re
import sys

# The floors from the ground up. The ground of shell/ is its three headers that include only the
# standard library, with the sources of two; the parsers' source evaluates expressions and sits
# with the evaluator in inspect/.
FLOORS = ["cpu", "shell ground", "platform", "screen", "inspect", "files", "periph", "runctl", "top"]
SHELL_GROUND = {"shell/platform.h", "shell/platform.cpp", "shell/command_line.h", "shell/command_line.cpp",
                "shell/parsers.h"}
# The Simulator and the command table: the record every command and service takes, and the rows
# a handler tells its synonyms by. Every floor above platform/ may include them.
FRAME = {"shell/simulator.h", "shell/commands.h", "shell/command_table.h"}
FRAME_USERS = {"shell ground", "screen", "inspect", "files", "periph", "runctl", "top"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(path):
    if path in SHELL_GROUND:
        return "shell ground"
    folder = path.split("/")[0] if "/" in path else ""
    # The debug adapter drives a whole Simulator, as main.cpp does: it stands at the top.
    if folder in ("", "shell", "dap"):
        return "top"
    if folder not in FLOORS:
        raise SystemExit(f"folder_ranks.py: {path}: src/{folder}/ has no floor; give it one in FLOORS")
    return folder


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: folder_ranks.py SRC_DIR")
    src = sys.argv[1]
    upward = set()
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/")
            floor = floor_of(path)
            with open(os.path.join(root, name), encoding="utf-8") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = m.group(1)
                    if header in FRAME and floor in FRAME_USERS:
                        continue
                    if FLOORS.index(floor_of(header)) > FLOORS.index(floor):
                        upward.add((path, header))
    for path, header in sorted(upward):
        print(f"{path} includes {header}: {floor_of(header)} is above {floor_of(path)}")
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
