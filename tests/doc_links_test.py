#!/usr/bin/env python3
"""The link check of the documents, run on small trees of Markdown files: each case
gives the files, and the problems it must report (none where the links hold)."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "doc_links.py")

PAGE = """# The guide

## Failures

## How the result replaces a file

## What a run did: fluxcombiner-report

## `--svg FILE` and *emphasis*

## Figures

## Figures

Set-up, the old way
-------------------

<a id="kept-anchor"></a>

```sh
# not a heading
```
"""

CASES = [
    # (name, {path: text}, expected output lines)
    ("every kind of good link",
     {"README.md": "[a](doc/guide.md) [b](doc/guide.md#failures) [c](#top)\n"
                   "[d](doc/guide.md#how-the-result-replaces-a-file)\n"
                   "[e](doc/guide.md#what-a-run-did-fluxcombiner-report)\n"
                   "[f](doc/guide.md#--svg-file-and-emphasis) [g](doc/guide.md#figures-1)\n"
                   "[h](doc/guide.md#set-up-the-old-way) [i](doc/guide.md#kept-anchor)\n"
                   "![pic of\nthe night](doc/p.svg) [j](<doc/guide.md> \"title\")\n"
                   "[k](https://example.org/x.md#nowhere) [l](mailto:a@b) [m](doc/)\n"
                   "[n](doc/code.txt#L2) [o](/doc/guide.md#failures)\n"
                   "[ref]: doc/guide.md#figures\n"
                   "# Top\n",
      "doc/guide.md": PAGE + "[back](../README.md#top)\n",
      "doc/p.svg": "<svg/>\n",
      "doc/code.txt": "one\ntwo\n"},
     []),
    ("a missing file, in a link, an image and a reference",
     {"README.md": "text\n[a](doc/gone.md) and ![b](doc/gone.svg)\n[r]: gone.txt\n"},
     ["README.md:2: doc/gone.md: no such file or directory",
      "README.md:2: doc/gone.svg: no such file or directory",
      "README.md:3: gone.txt: no such file or directory"]),
    ("anchors that do not exist, or differ from GitHub's",
     {"README.md": "[a](doc/guide.md#Failures) [b](doc/guide.md#figures-2)\n"
                   "[c](#nowhere) [d](doc/guide.md#not-a-heading)\n"
                   "[e](doc/guide.md#what-a-run-did:-fluxcombiner-report)\n",
      "doc/guide.md": PAGE},
     ['README.md:1: doc/guide.md#Failures: no heading or anchor "Failures" in doc/guide.md',
      'README.md:1: doc/guide.md#figures-2: no heading or anchor "figures-2" in doc/guide.md',
      'README.md:2: #nowhere: no heading or anchor "nowhere" in README.md',
      'README.md:2: doc/guide.md#not-a-heading: no heading or anchor "not-a-heading" in doc/guide.md',
      'README.md:3: doc/guide.md#what-a-run-did:-fluxcombiner-report: no heading or anchor '
      '"what-a-run-did:-fluxcombiner-report" in doc/guide.md']),
    ("a page in doc/ linking as if it were at the root",
     {"README.md": "[g](doc/guide.md) [o](doc/other.md)\n",
      "doc/guide.md": "[a](doc/other.md) [b](README.md)\n",
      "doc/other.md": ""},
     ["doc/guide.md:1: doc/other.md: no such file or directory",
      "doc/guide.md:1: README.md: no such file or directory"]),
    ("links outside the tree, to a directory's anchor, to a line past the end",
     {"README.md": "[a](../elsewhere.md) [b](doc/#x) [c](doc/code.txt#L3) [d](doc/code.txt#top)\n",
      "doc/code.txt": "one\n"},
     ["README.md:1: ../elsewhere.md: points outside the repository",
      "README.md:1: doc/#x: a directory has no anchors",
      "README.md:1: doc/code.txt#L3: the file has 2 lines",
      "README.md:1: doc/code.txt#top: only a line (#L12) can be named in a file that is not Markdown"]),
    ("a guide page that nothing links to, or only itself or a link in code",
     {"README.md": "[a](doc/linked.md) `[b](doc/in-code.md)`\n",
      "doc/linked.md": "[self](linked.md) [top](#top)\n# Top\n",
      "doc/in-code.md": "",
      "doc/deep/lonely.md": "[up](../../README.md)\n"},
     ["doc/in-code.md: no other document links to this page",
      "doc/deep/lonely.md: no other document links to this page"]),
    ("links in code are not links",
     {"README.md": "`[a](gone.md)` and ``[b](x`y.md)``\n\n```\n[c](gone.md)\n```\n\n"
                   "~~~~\n[d](gone.md)\n~~~~\n[p](doc/deep/page.md)\n",
      "doc/deep/page.md": "[e](../../README.md)\n"},
     []),
]


class DocumentLinks(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                        f.write(text)
                before = sorted(os.listdir(root))
                run = subprocess.run([sys.executable, CHECKER, root], capture_output=True,
                                     text=True, check=False)
                self.assertEqual(run.stdout.splitlines(), expected)
                self.assertEqual(run.stderr, "")
                self.assertEqual(run.returncode, 1 if expected else 0)
                self.assertEqual(sorted(os.listdir(root)), before)

    def test_usage(self):
        run = subprocess.run([sys.executable, CHECKER], capture_output=True, text=True,
                             check=False)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, "")
        self.assertTrue(run.stderr.startswith("usage: doc_links.py ROOT"))


if __name__ == "__main__":
    unittest.main()
