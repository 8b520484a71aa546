#!/usr/bin/env python3
"""--save on a full disk: a small tmpfs whose last bytes cannot hold the row. The card
keeps no part of it, the run says the horse was not saved, and a later save, with room
again, adds a whole row after the last whole one.

Needs root to mount the tmpfs (exits 77 otherwise); the mount is made in a mount
namespace of its own, so nothing of it outlives the test.

saved_card_full_disk.py PROGRAM
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import saved_card
from saved_card import (HEADER, card, card_of_size, dialogue, end_started, finish,
                        ratings_shown, start)

PRIVATE = "VESKAMORLIN_PRIVATE_MOUNTS"
PAGE = 4096


def mount_tmpfs(directory):
    return subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", directory],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


class FullDisk(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veskamorlin-full-")
        self.assertTrue(mount_tmpfs(self.dir))

    def tearDown(self):
        end_started()
        subprocess.run(["umount", self.dir], check=True)
        os.rmdir(self.dir)

    def test_a_row_that_does_not_fit_is_not_there_at_all(self):
        path = os.path.join(self.dir, "card.csv")
        filler = os.path.join(self.dir, "filler")
        # 44 bytes left in the card's page, and no other page free.
        before = card_of_size(PAGE - 44)
        with open(path, "wb") as f:
            f.write(before)
        fill = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fill, b"\0" * PAGE) > 0:
                pass
        except OSError:
            pass  # the disk is full
        finally:
            os.close(fill)
        self.assertEqual(os.statvfs(self.dir).f_bavail, 0)
        ranked_before = card(path)

        status, out, err = finish(start(["--save", path], dialogue(("Late", 300), "M")))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(ratings_shown(out), {"Late": "110", "M": "119"}, out)
        self.assertEqual(status, 1)
        self.assertEqual(err, "veskamorlin: %s: horses not saved from then on: "
                              "No space left on device\n" % path)
        self.assertEqual(card(path), ranked_before)

        # With room again the next horse's row follows the last whole one.
        os.remove(filler)
        status, out, err = finish(start(["--save", path], dialogue("N")))
        self.assertEqual((status, err), (0, ""), out)
        with open(path, "rb") as f:
            saved = f.read()
        self.assertEqual(saved, before + b"N,25,88,20,114,118,y,2,8,route-route,n,\r\n")
        self.assertEqual(saved.count(HEADER), 1)
        status, ranked, err = card(path)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(ranked["N"], "119")
        self.assertNotIn("Late", ranked)


def can_mount():
    """Whether a tmpfs can be mounted here (root, and a system that lets it)."""
    probe = tempfile.mkdtemp(prefix="veskamorlin-probe-")
    try:
        if not mount_tmpfs(probe):
            return False
        subprocess.run(["umount", probe], check=True)
        return True
    finally:
        os.rmdir(probe)


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("mounting a tmpfs needs root", file=sys.stderr)
        sys.exit(77)
    if os.environ.get(PRIVATE) != "1":
        private = ["unshare", "--mount", "--propagation", "private"]
        if not shutil.which("unshare") or subprocess.run(private + ["true"]).returncode != 0:
            print("no mount namespace of the test's own (unshare)", file=sys.stderr)
            sys.exit(77)
        os.environ[PRIVATE] = "1"
        sys.exit(subprocess.run(private + [sys.executable] + sys.argv).returncode)
    if not can_mount():
        print("no tmpfs can be mounted here", file=sys.stderr)
        sys.exit(77)
    saved_card.PROGRAM = sys.argv.pop(1)
    unittest.main()
