#!/usr/bin/env python3
"""Checks the include lines of the engine and its front ends against the
engine's rooms (PELK_ENGINE_ROOMS in engine/CMakeLists.txt):

- every engine file lies in a room's folder, none at the top of engine/;
- an engine file includes engine headers of its own room and of the rooms
  its room uses, by their full path from the source root, and nothing else;
- no two engine files use each other, however indirectly (a header and its
  source count as one file);
- only the kernels include the kernels' per-instruction-set header;
- the front ends include no header of the kernels or of the references.

  check_rooms.py SOURCE_ROOT "room:used,used" ...
"""

import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.c')
FRONT_ENDS = ('cli', 'frei0r', 'vapoursynth', 'avisynth', 'virtualdub')
# Folders outside the engine whose files may include engine headers.
OTHER_FOLDERS = FRONT_ENDS + ('bench', 'tests')
KERNEL_NAMESPACE = 'engine/filter/kernels/kernel_namespace.h'
HIDDEN_FROM_FRONT_ENDS = ('engine/filter/kernels/', 'engine/filter/reference/')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def ParseRooms(entries):
    rooms = {}
    for entry in entries:
        room, _, uses = entry.partition(':')
        rooms[room] = {use for use in uses.split(',') if use}
    return rooms


def RoomOf(path, rooms):
    """The deepest room whose folder holds `path` (engine/<room>/...), or None."""
    inside = path[len('engine/'):]
    best = None
    for room in rooms:
        if inside.startswith(room + '/') and (best is None or len(room) > len(best)):
            best = room
    return best


def SourceFiles(root, folder):
    for directory, subdirectories, names in os.walk(os.path.join(root, folder)):
        subdirectories.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, '/')


def Includes(root, path):
    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as source:
        return INCLUDE.findall(source.read())


def ModuleOf(path):
    return os.path.splitext(path)[0]


def FindCycle(edges):
    """One cycle of the graph as a list of modules, first repeated last, or None."""
    state = {}
    trail = []

    def Visit(module):
        state[module] = 'open'
        trail.append(module)
        for used in sorted(edges.get(module, ())):
            if state.get(used) == 'open':
                return trail[trail.index(used):] + [used]
            if used not in state:
                cycle = Visit(used)
                if cycle:
                    return cycle
        trail.pop()
        state[module] = 'done'
        return None

    for module in sorted(edges):
        if module not in state:
            cycle = Visit(module)
            if cycle:
                return cycle
    return None


def CheckRooms(root, rooms):
    faults = []
    edges = {}
    for path in SourceFiles(root, 'engine'):
        room = RoomOf(path, rooms)
        if room is None:
            faults.append(f'{path}: lies in no room of the engine')
            continue
        for included in Includes(root, path):
            if not included.startswith('engine/'):
                faults.append(f'{path}: includes "{included}", not an engine header by its full path')
                continue
            if not os.path.isfile(os.path.join(root, included)):
                faults.append(f'{path}: includes "{included}", which does not exist')
                continue
            used = RoomOf(included, rooms)
            if used != room and used not in rooms[room]:
                faults.append(f'{path}: room {room} includes "{included}" of room {used}, '
                              f'which it does not use')
            if included == KERNEL_NAMESPACE and room != 'filter/kernels':
                faults.append(f'{path}: includes {KERNEL_NAMESPACE} outside the kernels')
            if ModuleOf(included) != ModuleOf(path):
                edges.setdefault(ModuleOf(path), set()).add(ModuleOf(included))
    cycle = FindCycle(edges)
    if cycle:
        faults.append('engine files use each other: ' + ' -> '.join(cycle))
    for folder in OTHER_FOLDERS:
        for path in SourceFiles(root, folder):
            for included in Includes(root, path):
                if included == KERNEL_NAMESPACE:
                    faults.append(f'{path}: includes {KERNEL_NAMESPACE} outside the kernels')
                elif folder in FRONT_ENDS and included.startswith(HIDDEN_FROM_FRONT_ENDS):
                    faults.append(f'{path}: a front end includes "{included}"')
    return faults


def main(arguments):
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = CheckRooms(arguments[0], ParseRooms(arguments[1:]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
