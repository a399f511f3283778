#!/usr/bin/env bash
# systemd-sandbox.sh start|run <command...>|stop
# A real systemd as PID 1 of a PID and mount namespace of its own, on a machine (a container, CI) whose own
# PID 1 is not systemd, so that the package's units, its scripts and the self-upgrade with its rollback watch
# run under systemd as on a terminal. The namespace shares the file system and the network with the host;
# /tmp, /var/tmp and /run are private (fresh tmpfs), so that systemd's boot-time clean-up never touches the
# host's temporary files. It boots only a target of ours with nothing in it; everything the terminal's units
# pull in through sysinit.target that would change the host (sysctl, kernel modules, binfmt, clock, udev,
# clean-up of /tmp) or start the host's own services (mosquitto, databases, timers of apt) is masked for the
# sandbox's boot only, in its private /run. Root only.
set -euo pipefail
state=/var/lib/zelora-sandbox
pidfile=$state/pid

sandbox_pid() {
  [ -s "$pidfile" ] || return 1
  local p
  p=$(cat "$pidfile")
  kill -0 "$p" 2>/dev/null || return 1
  echo "$p"
}

# The namespace's side: private temporary folders and /run, the masks, then systemd.
boot() {
  mount --make-rprivate /
  for d in /tmp /var/tmp /run; do mount -t tmpfs -o mode=1777 tmpfs "$d"; done
  chmod 0755 /run
  mkdir -p /run/lock /run/systemd/system.control /run/systemd/system
  cat >/run/systemd/system/zel-sandbox.target <<'EOF'
[Unit]
Description=Sandbox for the Zelora terminal's units
DefaultDependencies=no
AllowIsolate=yes
# The package's scripts and the rollback watch start transient units through the bus.
Wants=dbus.socket
EOF
  local masked=(
    systemd-sysctl.service systemd-binfmt.service proc-sys-fs-binfmt_misc.automount
    proc-sys-fs-binfmt_misc.mount systemd-modules-load.service kmod-static-nodes.service
    systemd-random-seed.service systemd-timesyncd.service systemd-pstore.service systemd-firstboot.service
    systemd-repart.service systemd-sysusers.service systemd-machine-id-commit.service
    systemd-update-utmp.service systemd-tmpfiles-setup.service systemd-tmpfiles-setup-dev.service
    systemd-tmpfiles-clean.timer systemd-tmpfiles-clean.service systemd-udevd.service
    systemd-udev-trigger.service systemd-udev-settle.service systemd-hwdb-update.service
    systemd-journal-catalog-update.service systemd-ask-password-console.path
    systemd-ask-password-wall.path systemd-pcrphase.service systemd-pcrphase-sysinit.service
    systemd-remount-fs.service systemd-fsck-root.service systemd-logind.service
    dev-hugepages.mount dev-mqueue.mount sys-kernel-config.mount sys-kernel-debug.mount
    sys-kernel-tracing.mount sys-fs-fuse-connections.mount tmp.mount
    apt-daily.timer apt-daily-upgrade.timer dpkg-db-backup.timer e2scrub_all.timer e2scrub_reap.service
    fstrim.timer man-db.timer mosquitto.service postgresql.service nginx.service getty@tty1.service
    console-getty.service cron.service
  )
  for u in "${masked[@]}"; do ln -sf /dev/null "/run/systemd/system.control/$u"; done
  # A container image forbids package scripts to start services (policy-rc.d exiting 101); a terminal does not.
  if [ -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 0\n' > /run/policy-rc.d
    chmod 755 /run/policy-rc.d
    mount --bind /run/policy-rc.d /usr/sbin/policy-rc.d
  fi
  exec env -i container=other PATH=/usr/sbin:/usr/bin:/sbin:/bin /lib/systemd/systemd --system \
    --unit=zel-sandbox.target --log-target=journal
}

case "${1:-}" in
  start)
    if sandbox_pid >/dev/null; then echo "sandbox already running"; exit 0; fi
    mkdir -p "$state"
    # unshare's child is PID 1 of the new namespace: systemd, after boot() above.
    nohup unshare --pid --fork --mount --mount-proc --uts --propagation private \
      bash "$0" __boot </dev/null >"$state/boot.log" 2>&1 &
    upid=$!
    for _ in $(seq 1 200); do
      p=$(pgrep -P "$upid" 2>/dev/null | head -1 || true)
      if [ -n "$p" ] && [ "$(cat /proc/"$p"/comm 2>/dev/null)" = systemd ]; then
        echo "$p" >"$pidfile"
        break
      fi
      sleep 0.1
    done
    p=$(sandbox_pid) || { echo "systemd did not start; see $state/boot.log" >&2; exit 1; }
    # Up when the manager answers and its boot job is done.
    nsenter -t "$p" -m -p -u -r -w -- systemctl is-system-running --wait >/dev/null 2>&1 || true
    echo "sandbox systemd is PID $p"
    ;;
  run)
    shift
    p=$(sandbox_pid) || { echo "no sandbox running" >&2; exit 1; }
    # The sandbox's root and folder as well as its namespaces: entering a mount namespace alone puts a process
    # at the namespace's top, which for a sandbox started inside a chroot is the host's root, not the sandbox's.
    exec nsenter -t "$p" -m -p -u -r -w -- "$@"
    ;;
  stop)
    p=$(sandbox_pid) || exit 0
    # Poweroff stops every unit in order; PID 1 ending then ends the namespace.
    kill -RTMIN+4 "$p" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
    rm -f "$pidfile"
    ;;
  __boot) boot ;;
  *) echo "usage: $0 start|run <command...>|stop" >&2; exit 2 ;;
esac
