"""The files of a git checkout as the build's checks see them: committed or not, less what git ignores."""

import os
import subprocess
import sys


def listed(root, *patterns, who="check"):
    """The checkout's files, committed or not, that git does not ignore, sorted; who names the check in
    its refusal when git cannot list them."""
    done = subprocess.run(
        ["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard", "--", *patterns],
        capture_output=True)
    if done.returncode != 0:
        sys.exit(f"{who}: git could not list the files of {root}: {os.fsdecode(done.stderr).strip()}")
    # NUL-separated, so that a name git would quote (a letter outside ASCII, a quote, a tab) comes
    # through as it is on disk. A file removed from the work tree but not yet from the index is on its
    # way out.
    names = (os.fsdecode(p) for p in done.stdout.split(b"\0") if p)
    return sorted({p for p in names if os.path.lexists(os.path.join(root, p))})
