#!/usr/bin/env bash
# The installed program, tried from a staging folder the way an integrator would use it. ctest runs
# each part as a test of its own (label "install"); "stage" comes first and the others use what it
# installed.
#
#   install_test.sh stage     cmake --install into <work>/stage (DESTDIR, prefix /usr); the layout
#                             is as the program expects it, the lock folder's script is executable,
#                             Orbelink is libOrbelink.so.1 with its link, and no run path names the
#                             build tree
#   install_test.sh run       the staged command, headless, on the staged sample project against the
#                             staged simulator: live values in scan memory, SIGTERM ends it with 0
#                             and leaves /dev/shm clean
#   install_test.sh orbelink  a C program built with pkg-config against the staged Orbelink (it
#                             records libOrbelink.so.1) publishes a tag; a second process of it
#                             reads the tag back
#   install_test.sh unit      systemd-analyze verify on the staged unit (skipped without the tool),
#                             and systemd-tmpfiles makes the lock folder in a scratch root
#   install_test.sh man       man renders both staged manual pages without a warning, their
#                             whatis lines read, and they name what the README and the simulator's
#                             --help name (skipped without man)
#   install_test.sh package   cpack -G DEB; dpkg-deb lists the program, its plug-ins, the unit, the
#                             tmpfiles.d entry, Orbelink, the manual pages and the changelog; the
#                             changelog's version and maintainer are the package's; the ldconfig
#                             trigger and shlibs are there; the lock folder's script is executable
#                             and the one postinst runs
#   install_test.sh lintian   lintian on that package (skipped without lintian): no error but
#                             no-copyright-file (and bogus-mail-host with the default maintainer),
#                             no manual page missing, no warning about a manual page
#
# Environment: VL_BUILD_DIR (the build folder), VL_SOURCE_DIR, VL_INSTALL_TEST_DIR (work folder),
# VL_INSTALL_LIBDIR (the build's CMAKE_INSTALL_LIBDIR), VL_INSTALL_TEST_CFLAGS (added to the C
# program's build: the sanitizer flags of a sanitized build), VL_DEFAULT_PACKAGE_MAINTAINER (the
# placeholder maintainer a build has when none was named).
set -euo pipefail

part=${1:?usage: install_test.sh stage|run|orbelink|unit|man|package|lintian}
build=$(realpath "${VL_BUILD_DIR:?}")
source_dir=$(realpath "${VL_SOURCE_DIR:?}")
work=${VL_INSTALL_TEST_DIR:?}
mkdir -p "$work"
work=$(realpath "$work")
stage=$work/stage
usr=$stage/usr
program_dir=$usr/lib/vantorelisk
skip=77
locks_line='d /dev/shm/vantorelisk.locks 3770 root vantorelisk -'
guard_line='f /dev/shm/vantorelisk.locks/NamedObjects.guard 0660 root vantorelisk -'

fail() {
  echo "install_test $part: $*" >&2
  exit 1
}

# Children a failed part leaves are ended on the way out.
sim_pid=
program=
end_children() {
  if [ -n "$program" ]; then kill -KILL "$program" 2>/dev/null || true; fi
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
}

need_stage() {
  [ -x "$program_dir/Vantorelisk" ] || fail "nothing staged in $stage (the test install_stage runs first)"
}

# What a run with name prefix $1 left in /dev/shm. The program's lock folder stays by design
# (removed, another user could create it first), and so does its guard, so that an open needs no
# new file: they may remain, but nothing else. A lock file in it is a leftover like any other. The
# folder goes, so the next run starts as on a fresh boot.
check_shm_clean() {
  local prefix=$1 locks=/dev/shm/${1}vantorelisk.locks left
  if [ -d "$locks" ] && [ ! -L "$locks" ]; then
    left=$(cd "$locks" && ls -A | grep -vx 'NamedObjects.guard' || true)
    [ -z "$left" ] || fail "left in $locks: $left"
    rm -f "$locks/NamedObjects.guard"
    rmdir "$locks"
  fi
  left=$(cd /dev/shm && ls -d "$prefix"* "sem.$prefix"* 2>/dev/null || true)
  [ -z "$left" ] || fail "left in /dev/shm: $left"
}

# The files of the staging folder that are ELF objects.
elf_files() {
  find "$stage" -type f -print0 | while IFS= read -r -d '' f; do
    if [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = "7f454c46" ]; then printf '%s\n' "$f"; fi
  done
}

stage_tree() {
  rm -rf "$stage"
  DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }

  for f in lib/vantorelisk/Vantorelisk lib/vantorelisk/make-lock-folder lib/vantorelisk/lock-folder-helper \
           bin/vl-modbus-sim include/Orbelink.h \
           lib/systemd/system/vantorelisk.service lib/sysusers.d/vantorelisk.conf \
           lib/tmpfiles.d/vantorelisk.conf \
           share/vantorelisk/sample-project/NandFlash/Drovanique/Project/SCAN/SCAN.000 \
           share/vantorelisk/sample-project/NandFlash/Drovanique/Project/SCAN/SCAN.001 \
           share/doc/vantorelisk/README.md share/doc/vantorelisk/changelog.gz \
           share/man/man1/vantorelisk.1.gz share/man/man1/vl-modbus-sim.1.gz \
           lib/vantorelisk/protocol/protocol.lst; do
    [ -e "$usr/$f" ] || fail "/usr/$f is not installed"
  done
  # The command is a link that resolves to the program itself, so that the program's own file
  # (/proc/self/exe) and with it protocol/ are found.
  [ -L "$usr/bin/vantorelisk" ] || fail "/usr/bin/vantorelisk is not a link"
  [ -f "$program_dir/make-lock-folder" ] && [ -x "$program_dir/make-lock-folder" ] ||
    fail "/usr/lib/vantorelisk/make-lock-folder is not an executable file"
  [ "$(realpath "$usr/bin/vantorelisk")" = "$(realpath "$program_dir/Vantorelisk")" ] ||
    fail "/usr/bin/vantorelisk does not lead to the program"
  [ "$(find "$usr" -name libOrbelink.so -path '*/lib/*' | wc -l)" = 1 ] || fail "libOrbelink.so is not in a lib folder"
  [ "$(find "$usr" -name orbelink.pc -path '*/pkgconfig/*' | wc -l)" = 1 ] || fail "orbelink.pc is not installed"
  # Programs record the SONAME libOrbelink.so.1, the real file; libOrbelink.so is only the link
  # -lOrbelink finds when building.
  local orbelink
  orbelink=$(find "$usr" -name libOrbelink.so -path '*/lib/*')
  [ -L "$orbelink" ] && [ "$(readlink "$orbelink")" = libOrbelink.so.1 ] ||
    fail "${orbelink#"$stage"} is not a link to libOrbelink.so.1"
  [ -f "$orbelink.1" ] && [ ! -L "$orbelink.1" ] || fail "${orbelink#"$stage"}.1 is not the library itself"
  readelf -d "$orbelink.1" | grep -qE '\(SONAME\).*\[libOrbelink\.so\.1\]$' ||
    fail "libOrbelink.so.1 lacks the SONAME libOrbelink.so.1: $(readelf -d "$orbelink.1" | grep SONAME || true)"
  grep -qxF "$locks_line" "$usr/lib/tmpfiles.d/vantorelisk.conf" && grep -qxF "$guard_line" "$usr/lib/tmpfiles.d/vantorelisk.conf" ||
    fail "the tmpfiles.d entry does not make the lock folder and its guard: $(cat "$usr/lib/tmpfiles.d/vantorelisk.conf")"

  # Every plug-in the build made, and nothing else, in protocol/; the list names each, usable.
  (cd "$build/bin/protocol" && ls pdrv*.so) >"$work/built-plugins"
  (cd "$program_dir/protocol" && ls) | grep -v '^protocol\.lst$' >"$work/staged-plugins"
  cmp -s "$work/built-plugins" "$work/staged-plugins" ||
    { diff "$work/built-plugins" "$work/staged-plugins" >&2 || true; fail "protocol/ differs from the build's plug-ins"; }
  local plugins usable
  plugins=$(wc -l <"$work/built-plugins")
  [ "$plugins" -gt 200 ] || fail "only $plugins plug-ins"
  usable=$(awk -F, '$5 == 1' "$program_dir/protocol/protocol.lst" | wc -l)
  [ "$usable" = "$plugins" ] || fail "protocol.lst lists $usable usable plug-ins of $plugins"

  # Tests, benchmarks, fuzz targets and the build's other tools stay behind.
  local extra
  extra=$(find "$stage" -type f \( -name '*_test' -o -name '*_tests' -o -name '*bench*' -o -name '*fuzz*' \
            -o -name 'vl-modbus-poller' -o -name 'vl-protocol-list' -o -name 'vl-view-shots' \
            -o -name 'vl-window-shot' -o -name 'fake_*' -o -name '*.a' \))
  [ -z "$extra" ] || fail "installed but not meant to be: $extra"

  # No run path leads into the build or source tree (the installed files need none).
  local f paths
  while IFS= read -r f; do
    paths=$(readelf -d "$f" | grep -E '\((RPATH|RUNPATH)\)' || true)
    case "$paths" in
      *"$build"* | *"$source_dir"*) fail "${f#"$stage"} keeps a build-tree run path: $paths" ;;
    esac
  done < <(elf_files)

  grep -qx 'ExecStart=/usr/lib/vantorelisk/Vantorelisk Hide=true' "$usr/lib/systemd/system/vantorelisk.service" ||
    fail "the unit does not start the installed program headless"
  grep -q '^prefix=/usr$' "$(find "$usr" -name orbelink.pc)" || fail "orbelink.pc does not name the prefix"
}

run_program() {
  need_stage
  local run=$work/run prefix=vlinst$$_
  rm -rf "$run"
  mkdir -p "$run/state" "$run/runtime"
  cp -r "$usr/share/vantorelisk/sample-project" "$run/base"

  trap end_children EXIT

  # The simulator on a free port; port 0 of the sample project is pointed at it.
  "$usr/bin/vl-modbus-sim" --port 0 >"$run/sim.log" 2>&1 &
  sim_pid=$!
  local port= i
  for i in $(seq 300); do
    port=$(sed -n 's/^vl-modbus-sim: listening on [0-9.]*:\([0-9]*\)$/\1/p' "$run/sim.log")
    [ -n "$port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || fail "the simulator ended: $(cat "$run/sim.log")"
    sleep 0.1
  done
  [ -n "$port" ] || fail "the simulator did not say where it listens"
  local scan=$run/base/NandFlash/Drovanique/Project/SCAN/SCAN.000
  sed -i "s/^DEVICE, TCP\/IP, 127\.0\.0\.1, 1502/DEVICE, TCP\/IP, 127.0.0.1, $port/" "$scan"
  grep -q "127.0.0.1, $port" "$scan" || fail "the sample project's device line was not found"

  local list=$program_dir/protocol/protocol.lst list_time
  list_time=$(stat -c %y "$list")
  env -u DISPLAY -u WAYLAND_DISPLAY -u NOTIFY_SOCKET VANTORELISK_PREFIX="$prefix" \
    VANTORELISK_BASE="$run/base" VANTORELISK_STATE="$run/state" VANTORELISK_RUNTIME="$run/runtime" \
    "$usr/bin/vantorelisk" Hide=true >"$run/program.log" 2>&1 &
  program=$!

  # WORD cell 0 of port 0 holds the simulator's seconds counter: 4 bytes, the written mark, a
  # spare byte, the value as a 16-bit word.
  local words=/dev/shm/${prefix}TarviskPort000_MemoryWORD first= now=
  for i in $(seq 600); do
    kill -0 "$program" 2>/dev/null || fail "the program ended: $(cat "$run/program.log")"
    if [ -e "$words" ]; then
      now=$(od -An -v -tu2 -j2 -N2 "$words" | tr -d ' ')
      if [ -n "$now" ] && [ "$now" != 0 ]; then
        if [ -z "$first" ]; then
          first=$now
        elif [ "$now" != "$first" ]; then
          break
        fi
      fi
    fi
    sleep 0.1
  done
  [ -n "$first" ] && [ "$now" != "$first" ] ||
    fail "no live value in $words (first ${first:-none}, now ${now:-none}): $(cat "$run/program.log")"
  echo "install_test run: the seconds counter went from $first to $now"

  kill -TERM "$program"
  local status=0
  wait "$program" || status=$?
  program=
  [ "$status" = 0 ] || fail "the program ended with $status after SIGTERM: $(cat "$run/program.log")"
  for bad in "Sanitizer" "runtime error" "still running after the stop" "Can't write file"; do
    if grep -q "$bad" "$run/program.log"; then fail "the log shows \"$bad\": $(cat "$run/program.log")"; fi
  done
  # The program found the installed list current: it had no reason to write it again.
  [ "$(stat -c %y "$list")" = "$list_time" ] || fail "the program wrote protocol.lst again"
  check_shm_clean "$prefix"
}

orbelink_user() {
  need_stage
  local dir=$work/orbelink prefix=vlorb$$_
  rm -rf "$dir"
  mkdir -p "$dir"
  # pkg-config finds the staged file, and puts the staging folder before the paths it names.
  local cflags libs
  cflags=$(PKG_CONFIG_LIBDIR="$(dirname "$(find "$usr" -name orbelink.pc)")" PKG_CONFIG_SYSROOT_DIR="$stage" \
           PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 pkg-config --cflags orbelink)
  libs=$(PKG_CONFIG_LIBDIR="$(dirname "$(find "$usr" -name orbelink.pc)")" PKG_CONFIG_SYSROOT_DIR="$stage" \
         PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 pkg-config --libs orbelink)
  case "$cflags $libs" in
    *"$stage"*) ;;
    *) fail "pkg-config did not lead into the staging folder: $cflags $libs" ;;
  esac
  # shellcheck disable=SC2086 # the flags are words
  cc -std=c11 -Wall -Werror ${VL_INSTALL_TEST_CFLAGS:-} -o "$dir/orbelink_user" \
    "$source_dir/packaging/tests/orbelink_user.c" $cflags $libs
  readelf -d "$dir/orbelink_user" | grep -qE '\(NEEDED\).*\[libOrbelink\.so\.1\]$' ||
    fail "the program does not record libOrbelink.so.1: $(readelf -d "$dir/orbelink_user" | grep NEEDED || true)"
  local libdir
  libdir=$(dirname "$(find "$usr" -name libOrbelink.so)")
  export LD_LIBRARY_PATH=$libdir VANTORELISK_PREFIX=$prefix

  # The publisher keeps its tag while its standard input (a pipe held open here) lasts.
  mkfifo "$dir/input"
  "$dir/orbelink_user" publish Line1.Speed 42.5 <"$dir/input" >"$dir/publisher.out" 2>&1 &
  program=$!
  trap end_children EXIT
  local i
  exec {input}>"$dir/input"
  for i in $(seq 300); do
    grep -qx published "$dir/publisher.out" && break
    kill -0 "$program" 2>/dev/null || fail "the publisher ended: $(cat "$dir/publisher.out")"
    sleep 0.1
  done
  grep -qx published "$dir/publisher.out" || fail "the publisher did not publish"
  local value
  value=$("$dir/orbelink_user" read Line1.Speed) || fail "the second process found no tag"
  [ "$value" = 42.5 ] || fail "the second process read $value"
  if "$dir/orbelink_user" read Line1.Other >/dev/null; then fail "an unknown tag was found"; fi
  exec {input}>&-
  local status=0
  wait "$program" || status=$?
  program=
  [ "$status" = 0 ] || fail "the publisher ended with $status: $(cat "$dir/publisher.out")"
  check_shm_clean "$prefix"
  echo "install_test orbelink: read back $value"
}

verify_unit() {
  need_stage
  if ! command -v systemd-analyze >/dev/null; then
    echo "install_test unit: systemd-analyze is not present"
    exit $skip
  fi
  # Checked where it will run, but with the program it starts taken from the staging folder: a
  # copy that differs only in that path.
  local unit=$work/unit/vantorelisk.service out
  rm -rf "$work/unit"
  mkdir -p "$work/unit"
  sed "s|/usr/lib/vantorelisk/|$program_dir/|" "$usr/lib/systemd/system/vantorelisk.service" >"$unit"
  grep -q "^ExecStart=$program_dir/Vantorelisk " "$unit" || fail "the unit's ExecStart is not the installed program"
  local status=0
  out=$(systemd-analyze verify --man=no "$unit" 2>&1) || status=$?
  [ "$status" = 0 ] && [ -z "$out" ] || fail "systemd-analyze verify ($status): $out"
  echo "install_test unit: verified"

  # The tmpfiles.d entry, applied to a scratch root whose user list holds the service's user:
  # systemd-tmpfiles accepts it and makes the lock folder setgid for the group and sticky, with
  # root's guard in it, which a member of the group (uid 64124) may neither rename nor remove.
  if command -v systemd-tmpfiles >/dev/null; then
    local root=$work/unit/root gid=64123 member=64124
    mkdir -p "$root/etc"
    printf 'root:x:0:0::/root:/bin/sh\nvantorelisk:x:%s:%s::/:/usr/sbin/nologin\n' $gid $gid >"$root/etc/passwd"
    printf 'root:x:0:\nvantorelisk:x:%s:\n' $gid >"$root/etc/group"
    status=0
    out=$(systemd-tmpfiles --root="$root" --create "$usr/lib/tmpfiles.d/vantorelisk.conf" 2>&1) || status=$?
    [ "$status" = 0 ] && [ -z "$out" ] || fail "systemd-tmpfiles --create ($status): $out"
    out=$(stat -c '%a %u %g' "$root/dev/shm/vantorelisk.locks") || fail "systemd-tmpfiles made no lock folder"
    [ "$out" = "3770 0 $gid" ] || fail "the lock folder is made with mode, owner and group $out"
    local guard=$root/dev/shm/vantorelisk.locks/NamedObjects.guard
    out=$(stat -c '%F %a %u %g' "$guard") || fail "systemd-tmpfiles made no guard"
    [ "$out" = "regular empty file 660 0 $gid" ] || fail "the guard is made as $out"
    if command -v setpriv >/dev/null && ! getent passwd $member >/dev/null; then
      chmod o+x "$root" "$root/dev" "$root/dev/shm"
      setpriv --reuid=$member --regid=$member --groups=$gid -- mv -- "$guard" "$guard.aside" 2>/dev/null &&
        fail "a member of the group renamed the guard"
      setpriv --reuid=$member --regid=$member --groups=$gid -- rm -f -- "$guard" 2>/dev/null || true
      [ -f "$guard" ] || fail "a member of the group removed the guard"
    fi
    echo "install_test unit: the tmpfiles.d entry makes the lock folder and its guard"
  fi
}

# Fails unless the texts $2 and $3 hold the same words matching the extended regular expression
# $4; $1 says what the texts are.
same_words() {
  local a b
  a=$(grep -oE -e "$4" <<<"$2" | sort -u || true)
  b=$(grep -oE -e "$4" <<<"$3" | sort -u || true)
  [ "$a" = "$b" ] || fail "$1 differ: $(diff <(echo "$a") <(echo "$b") | grep '^[<>]' | tr '\n' ' ')"
}

check_manual_pages() {
  need_stage
  if ! command -v man >/dev/null; then
    echo "install_test man: man is not present (package man-db): skipped"
    exit $skip
  fi
  local page out
  for page in vantorelisk vl-modbus-sim; do
    local file=$usr/share/man/man1/$page.1.gz
    # As a reader's man shows it, and as lintian runs it: either way any warning is a fault.
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >"$work/$page.txt") ||
      fail "man -l $page.1.gz failed: $out"
    [ -z "$out" ] || fail "man --warnings -l $page.1.gz: $out"
    out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null) ||
      fail "man -Tutf8 -Z $page.1.gz failed: $out"
    [ -z "$out" ] || fail "man --warnings -Tutf8 $page.1.gz: $out"
    grep -q "^NAME" "$work/$page.txt" || fail "$page.1.gz renders without a NAME section"
    # The whatis line that apropos and man -k show.
    lexgrog "$file" | grep -qF ": \"$page - " || fail "$page.1.gz has no whatis line: $(lexgrog "$file" 2>&1)"
  done

  # The page and the README name the same environment settings; the page names the simulator's
  # options with the defaults its --help gives.
  local manual readme usage
  manual=$(zcat "$usr/share/man/man1/vantorelisk.1.gz" | sed 's/\\-/-/g')
  readme=$(cat "$usr/share/doc/vantorelisk/README.md")
  same_words "the settings vantorelisk.1 and the README name" "$manual" "$readme" 'VANTORELISK_[A-Z_]+'
  manual=$(zcat "$usr/share/man/man1/vl-modbus-sim.1.gz" | sed 's/\\-/-/g')
  usage=$("$usr/bin/vl-modbus-sim" --help)
  same_words "the options vl-modbus-sim.1 and its --help name" "$manual" "$usage --help" '--[a-z]+'
  local option value said
  while read -r option value; do
    # The text of the option's entry: from its tag to the next one.
    said=$(awk -v tag=".BI $option " 'index($0, tag) == 1 {on = 1; next} on && /^\.TP/ {exit} on' <<<"$manual")
    grep -qxF "Default: $value." <<<"$said" || fail "vl-modbus-sim.1 does not give $option the default $value"
  done < <(sed -n 's/^Defaults: //p' <<<"$usage" | grep -oE -- '--[a-z]+ [^ ]+')
  echo "install_test man: vantorelisk.1 and vl-modbus-sim.1 render without a warning"
}

build_package() {
  local out=$work/package
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1) ||
    { cat "$out/cpack.log" >&2; fail "cpack failed"; }
  local deb
  deb=$(ls "$out"/vantorelisk_*.deb)
  # The path is the sixth column (a link's target follows it).
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$out/contents"
  local libdir=${VL_INSTALL_LIBDIR:?}
  case "$libdir" in
    /*) ;;
    *) libdir=/usr/$libdir ;;
  esac
  for f in /usr/lib/vantorelisk/Vantorelisk /usr/lib/vantorelisk/protocol/protocol.lst /usr/lib/vantorelisk/make-lock-folder \
           /usr/lib/systemd/system/vantorelisk.service /usr/lib/sysusers.d/vantorelisk.conf \
           /usr/lib/tmpfiles.d/vantorelisk.conf "$libdir/libOrbelink.so.1" "$libdir/libOrbelink.so" \
           /usr/bin/vantorelisk /usr/bin/vl-modbus-sim /usr/include/Orbelink.h \
           /usr/share/man/man1/vantorelisk.1.gz /usr/share/man/man1/vl-modbus-sim.1.gz \
           /usr/share/doc/vantorelisk/changelog.gz; do
    grep -qx "$f" "$out/contents" || fail "the package lacks $f"
  done
  # The changelog's entry is this version, signed by the package's maintainer.
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/vantorelisk/changelog.gz | zcat >"$out/changelog"
  local field said packaged
  for field in Version Maintainer; do
    said=$(dpkg-parsechangelog -l "$out/changelog" -S $field)
    packaged=$(dpkg-deb -f "$deb" $field)
    [ "$said" = "$packaged" ] || fail "the changelog's $field \"$said\" is not the package's \"$packaged\""
  done
  (cd "$build/bin/protocol" && ls pdrv*.so | sed 's|^|/usr/lib/vantorelisk/protocol/|') >"$out/expected-plugins"
  grep '^/usr/lib/vantorelisk/protocol/pdrv.*\.so$' "$out/contents" | sort >"$out/packaged-plugins"
  cmp -s <(sort "$out/expected-plugins") "$out/packaged-plugins" || fail "the package's plug-ins differ from the build's"
  # Its dependencies come from dpkg-shlibdeps: the libraries the program links are there.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for p in libc6 libgtk-3-0 libsqlite3-0 libmodbus5; do
    [[ "$depends" == *"$p"* ]] || fail "Depends lacks $p: $depends"
  done
  # dpkg runs ldconfig after the package's libraries came or went; the shlibs file lets packages
  # built against Orbelink depend on this one. The maintainer scripts are executable, the other
  # control files not.
  dpkg-deb -I "$deb" triggers | grep -qx 'activate-noawait ldconfig' || fail "the package has no ldconfig trigger"
  dpkg-deb -e "$deb" "$out/control"
  grep -qE '^libOrbelink 1 vantorelisk( |$)' "$out/control/shlibs" ||
    fail "the shlibs file does not name libOrbelink 1: $(cat "$out/control/shlibs" 2>&1)"
  local modes
  modes=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | awk '{print $1, $6}' | sed 's| \./| |')
  for f in postinst prerm postrm; do
    grep -qx -- "-rwxr-xr-x $f" <<<"$modes" || fail "$f is not mode 0755: $modes"
  done
  for f in shlibs triggers; do
    grep -qx -- "-rw-r--r-- $f" <<<"$modes" || fail "$f is not mode 0644: $modes"
  done
  # postinst makes the lock folder with the packaged script.
  local script=/usr/lib/vantorelisk/make-lock-folder
  dpkg-deb -c "$deb" | awk -v f=".$script" '$6 == f {print $1}' | grep -qx -- -rwxr-xr-x ||
    fail "$script is not packaged mode 0755"
  grep -qE "^ +if ! VANTORELISK_PREFIX='' $script vantorelisk; then$" "$out/control/postinst" ||
    fail "postinst does not run $script and fail when it fails: $(cat "$out/control/postinst")"
  grep -q -- '|| true' <(grep -A3 -F "$script vantorelisk" "$out/control/postinst") &&
    fail "postinst hides a failure of $script: $(cat "$out/control/postinst")"
  dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/vantorelisk/lock-folder-helper" {print $1}' | grep -qx -- -rwxr-xr-x ||
    fail "/usr/lib/vantorelisk/lock-folder-helper, beside $script, is not packaged mode 0755"
  echo "install_test package: $(basename "$deb"), $(wc -l <"$out/packaged-plugins") plug-ins; Depends: $depends"
}

run_lintian() {
  if ! command -v lintian >/dev/null; then
    echo "install_test lintian: lintian is not present: skipped"
    exit $skip
  fi
  local deb out=$work/package
  deb=$(ls "$out"/vantorelisk_*.deb 2>/dev/null) || fail "no package in $out (the test install_package runs first)"
  # Its exit status is left aside: what counts is read from its tags.
  lintian --fail-on none --tag-display-limit 0 "$deb" >"$out/lintian.txt" 2>"$out/lintian.err" ||
    fail "lintian did not run: $(cat "$out/lintian.err")"
  # The project names no licence yet, so there is no copyright file; a build that names no
  # maintainer of its own has the placeholder's mail host, in the control file and in the
  # changelog entry it signs.
  local allowed='no-copyright-file'
  if [ "$(dpkg-deb -f "$deb" Maintainer)" = "${VL_DEFAULT_PACKAGE_MAINTAINER:?}" ]; then
    allowed="$allowed|bogus-mail-host|bogus-mail-host-in-debian-changelog"
  fi
  local bad
  bad=$(awk -v allowed="^($allowed)\$" '
    $1 == "E:" && $3 !~ allowed { print; next }
    $1 == "W:" && ($3 ~ /^no-manual-page$|manpage|manual-page|^groff-message$/ || /usr\/share\/man\//) { print }
  ' "$out/lintian.txt")
  [ -z "$bad" ] || fail "lintian: $bad"
  echo "install_test lintian: $(grep -cE '^[EW]: ' "$out/lintian.txt" || true) error and warning lines, none that counts:"
  grep -E '^[EW]: ' "$out/lintian.txt" || true
}

case "$part" in
  stage) stage_tree ;;
  run) run_program ;;
  orbelink) orbelink_user ;;
  unit) verify_unit ;;
  man) check_manual_pages ;;
  package) build_package ;;
  lintian) run_lintian ;;
  *) fail "unknown part $part" ;;
esac
