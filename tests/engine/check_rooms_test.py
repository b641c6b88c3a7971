#!/usr/bin/env python3
"""The room check on small source trees, each with one fault or none."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_rooms  # noqa: E402

ROOMS = check_rooms.ParseRooms([
    'frame:', 'settings:', 'filter/kernels:filter,settings,frame',
    'filter:filter/kernels,settings,frame', 'host:filter,settings,frame'])

# A tree that keeps every rule: path -> the headers it includes.
CLEAN = {
    'engine/frame/view.h': [],
    'engine/settings/config.h': [],
    'engine/settings/config.cpp': ['engine/settings/config.h'],
    'engine/filter/kernels/kernel_namespace.h': [],
    'engine/filter/kernels/rows.h': ['engine/filter/records.h'],
    'engine/filter/kernels/rows.cpp': ['engine/filter/kernels/rows.h',
                                       'engine/filter/kernels/kernel_namespace.h'],
    'engine/filter/records.h': ['engine/frame/view.h', 'engine/settings/config.h'],
    'engine/filter/filter.h': ['engine/frame/view.h'],
    'engine/filter/filter.cpp': ['engine/filter/filter.h', 'engine/filter/kernels/rows.h'],
    'engine/host/glue.cpp': ['engine/filter/filter.h'],
    'cli/main.cpp': ['engine/host/glue.h', 'cli/options.h'],
    'tests/engine/rows_test.cpp': ['engine/filter/kernels/rows.h'],
}

# Each case: what it changes in the clean tree, and a word of the fault it must report.
CASES = [
    ('a source at the top of the engine',
     {'engine/loose.cpp': []}, 'lies in no room'),
    ('a folder that is no room',
     {'engine/extra/thing.h': []}, 'lies in no room'),
    ('a use the table does not name',
     {'engine/settings/config.cpp': ['engine/settings/config.h', 'engine/filter/filter.h']},
     'which it does not use'),
    ('a kernel that includes its caller',
     {'engine/filter/kernels/rows.cpp': ['engine/filter/kernels/rows.h', 'engine/filter/filter.h']},
     'use each other'),
    ('two headers of one room that include each other',
     {'engine/filter/records.h': ['engine/filter/filter.h'],
      'engine/filter/filter.h': ['engine/filter/records.h']}, 'use each other'),
    ('a cycle through a source file',
     {'engine/filter/records.h': ['engine/filter/filter.h']}, 'use each other'),
    ('the namespace header outside the kernels',
     {'engine/filter/filter.cpp': ['engine/filter/kernels/kernel_namespace.h']}, 'outside the kernels'),
    ('the namespace header in a test',
     {'tests/engine/rows_test.cpp': ['engine/filter/kernels/kernel_namespace.h']}, 'outside the kernels'),
    ('a front end that includes a kernel',
     {'cli/main.cpp': ['engine/filter/kernels/rows.h']}, 'a front end includes'),
    ('an engine include that is not a full path',
     {'engine/filter/filter.cpp': ['filter.h']}, 'by its full path'),
    ('an engine header that does not exist',
     {'engine/host/glue.cpp': ['engine/filter/gone.h']}, 'does not exist'),
]


def WriteTree(root, files):
    for path, included in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), 'w') as source:
            source.write(''.join(f'#include "{name}"\n' for name in included))
            source.write('#include <vector>\n')


class CheckRoomsTest(unittest.TestCase):
    def Faults(self, changes):
        with tempfile.TemporaryDirectory() as root:
            WriteTree(root, {**CLEAN, **changes})
            return check_rooms.CheckRooms(root, ROOMS)

    def test_clean_tree_passes(self):
        self.assertEqual(self.Faults({}), [])

    def test_each_fault_is_reported(self):
        for name, changes, fault in CASES:
            with self.subTest(name):
                faults = self.Faults(changes)
                self.assertTrue(any(fault in line for line in faults), faults)

    def test_cycle_names_its_files(self):
        faults = self.Faults({'engine/filter/records.h': ['engine/filter/filter.h']})
        self.assertIn('engine/filter/filter -> engine/filter/kernels/rows -> engine/filter/records'
                      ' -> engine/filter/filter', faults[-1])


if __name__ == '__main__':
    unittest.main()
