#!/bin/sh
# The udev rule that sets an FTDI adapter's latency timer to 1 ms, run by
# udevadm test against a fake sysfs in a mount namespace of its own: for an
# FTDI adapter (ftdi_sio) it writes latency_timer, for another adapter's
# serial port (pl2303) nothing. Needs root for the namespace; exits 77
# (skipped) without.
#
#   udev_rule_tests.sh RULES_FILE
set -eu
rules=$(realpath "$1")
if [ "$(id -u)" -ne 0 ] || ! command -v udevadm >/dev/null || ! unshare --mount true 2>/dev/null; then
  echo "skipped: needs root, udevadm and a mount namespace"
  exit 77
fi

# In the namespace: a tmpfs for /sys with two USB serial ports, and the rule
# alone in the rules folders. systemd's sd-device accepts a sysfs that is not
# one only with SYSTEMD_DEVICE_VERIFY_SYSFS=0.
unshare --mount sh -eu -c '
  rules=$1
  mount -t tmpfs none /sys
  for adapter in ftdi_sio pl2303; do
    port=/sys/devices/usb1/1-1/1-1:1.0/$adapter-port
    mkdir -p /sys/bus/usb-serial/drivers/$adapter "$port"
    ln -s ../../../../bus/usb-serial "$port/subsystem"
    ln -s ../../../../bus/usb-serial/drivers/$adapter "$port/driver"
    echo 16 >"$port/latency_timer"
    : >"$port/uevent"
  done
  for folder in /etc/udev/rules.d /lib/udev/rules.d /run/udev/rules.d; do
    if [ -d "$folder" ]; then mount -t tmpfs none "$folder"; fi
  done
  cp "$rules" /etc/udev/rules.d/
  for adapter in ftdi_sio pl2303; do
    echo "== $adapter"
    SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action=add \
      "/devices/usb1/1-1/1-1:1.0/$adapter-port" 2>&1
  done
' sh "$rules" >"${TMPDIR:-/tmp}/udev-rule-test.$$" || true
out=$(cat "${TMPDIR:-/tmp}/udev-rule-test.$$")
rm -f "${TMPDIR:-/tmp}/udev-rule-test.$$"

ftdi=$(printf '%s\n' "$out" | sed -n '/^== ftdi_sio/,/^== pl2303/p')
other=$(printf '%s\n' "$out" | sed -n '/^== pl2303/,$p')
failed=0
if ! printf '%s\n' "$ftdi" | grep -q "ftdi_sio-port/latency_timer' writing '1'"; then
  echo "FAIL: the rule does not set an FTDI adapter's latency_timer to 1:"
  printf '%s\n' "$ftdi" | tail -n 15
  failed=1
fi
if ! printf '%s\n' "$other" | grep -q "^DRIVER=pl2303"; then
  echo "FAIL: udevadm test did not run on the other adapter's port:"
  printf '%s\n' "$other" | tail -n 15
  failed=1
elif printf '%s\n' "$other" | grep -q "latency_timer"; then
  echo "FAIL: the rule touches a port that is no FTDI adapter's"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "ok: latency_timer 1 for FTDI adapters only"
exit "$failed"
