#!/bin/sh
# Drives "Install CLI Tools…" against a /usr/local/bin of the test's own: a private mount namespace
# puts a tmpfs over /usr/local/bin and a root-owned tree on /mnt, and a stand-in pkexec that records
# its calls and runs its command (or exits with FAKE_PKEXEC_EXIT) comes first on PATH. Nothing of the
# machine is touched. Exits 77 (skipped) where such a namespace cannot be made.
# Usage: installer_machine_check.sh <the program holding app_shell_installer_test.cpp>
set -eu
program=$1
[ "$(id -u)" = 0 ] || { echo "a private mount namespace needs root here"; exit 77; }
command -v unshare >/dev/null 2>&1 || { echo "unshare is not installed"; exit 77; }
unshare -m true 2>/dev/null || { echo "unshare -m is not allowed here"; exit 77; }
exec unshare -m --propagation private sh -c '
set -eu
mount -t tmpfs tmpfs /usr/local/bin
mount -t tmpfs -o mode=755 tmpfs /mnt
umask 022
tree=/mnt/corvane
mkdir -p "$tree/bin" "$tree/share/corvane" /mnt/fake /mnt/home
printf "#!/bin/sh\necho corv\n" >"$tree/bin/corv"
chmod 755 "$tree/bin/corv"
cat >/mnt/fake/pkexec <<"FAKE"
#!/bin/sh
echo call >>/mnt/corvane/pkexec.calls
[ -z "${FAKE_PKEXEC_EXIT:-}" ] || exit "$FAKE_PKEXEC_EXIT"
exec "$@"
FAKE
chmod 755 /mnt/fake/pkexec
export PATH=/mnt/fake:$PATH HOME=/mnt/home CORVANE_INSTALLER_TREE=$tree QT_QPA_PLATFORM=offscreen
exec "$1" --gtest_filter="InstallerOnThisMachine.*"
' sh "$program"
