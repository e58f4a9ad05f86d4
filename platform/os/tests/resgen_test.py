#!/usr/bin/env python3
"""Tests of tools/resgen.py: the string table syntax and the refusals."""

import os
import subprocess
import sys
import tempfile
import unittest

RESGEN = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), '..', '..', '..', 'tools', 'resgen.py')


class ResgenTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def write(self, name, data):
        mode = 'wb' if isinstance(data, bytes) else 'w'
        with open(self.path(name), mode, **({} if mode == 'wb' else {'encoding': 'utf-8'})) as f:
            f.write(data)
        return self.path(name)

    def run_resgen(self, *args):
        command = [sys.executable, RESGEN, '--name', 'res', '--out-cpp', self.path('out.cpp'),
                   '--out-h', self.path('out.h'), *args]
        return subprocess.run(command, capture_output=True, text=True)

    def generated(self):
        with open(self.path('out.cpp'), encoding='utf-8') as f:
            return f.read()

    def test_strings_become_code_page_1250_octal_escapes(self):
        strings = self.write('s.txt', '# comment\n\n7000 "Urządzenia \\"zewn\\x81\\" ?\\n"\n')
        result = self.run_resgen('--strings', strings)
        self.assertEqual(result.returncode, 0, result.stderr)
        # ą = 0xB9 = \271, the raw byte \x81 = \201, '?' escaped, the quote kept escaped.
        self.assertIn(r'kString7000[] = "Urz\271dzenia \"zewn\201\" \077\012";', self.generated())

    def test_xml_is_exact_or_converted(self):
        raw = self.write('raw.xml', b'<a>\xb3</a>')
        utf8 = self.write('utf8.xml', '<a>ł</a>')
        result = self.run_resgen('--xml', f'5001={raw}', '--xml-cp1250', f'5002={utf8}')
        self.assertEqual(result.returncode, 0, result.stderr)
        text = self.generated()
        self.assertIn('kBlobXML5001[] = {\n    0x3c, 0x61, 0x3e, 0xb3,', text)
        self.assertIn('kBlobXML5002[] = {\n    0x3c, 0x61, 0x3e, 0xb3,', text)

    def test_refusals(self):
        cases = [
            ('1 "a"\n1 "b"\n', 'given twice'),
            ('1 "中"\n', 'not in code page 1250'),
            ('x "a"\n', 'expected'),
            ('1 "a\\q"\n', 'unknown escape'),
            ('70000 "a"\n', 'above 65535'),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                result = self.run_resgen('--strings', self.write('bad.txt', text))
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
        result = self.run_resgen('--xml', 'abc')
        self.assertEqual(result.returncode, 1)
        self.assertIn('expected ID=FILE', result.stderr)


if __name__ == '__main__':
    unittest.main()
