#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, checks the installed tree with the desktop's own
# validators, and runs the installed harvest tool against the sample service as a user would:
# its store goes to the user's data folder, nothing beside the programs.
# Usage: install_test.sh BUILD_DIR SAMPLE_SERVICE PREFIX
set -euo pipefail
build=$1
service=$2
prefix=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

dest=$work/dest
# At the prefix the build was configured for: the units name the programs by their full path.
DESTDIR=$dest cmake --install "$build" >/dev/null
root=$dest$prefix

# The tree.
expected=(
  bin/dravolin bin/dravolin-harvest bin/dravolin-lzh
  share/applications/example.dravolin.Dravolin.desktop
  share/metainfo/example.dravolin.Dravolin.metainfo.xml
  share/icons/hicolor/scalable/apps/dravolin.svg
  share/dravolin/screenshots/dravolin-demo.png
  lib/systemd/user/dravolin-harvest.service lib/systemd/user/dravolin-harvest.timer
  share/doc/dravolin/LICENSE share/doc/dravolin/README.md
)
for f in "${expected[@]}"; do
  [ -e "$root/$f" ] || fail "missing $prefix/$f"
done
# The sample service is a package of its own, not part of a plain install.
[ ! -e "$root/bin/dravolin-sample-service" ] || fail "the sample service was installed"
for size in 16 22 24 32 48 64 128 256; do
  png=$root/share/icons/hicolor/${size}x${size}/apps/dravolin.png
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not a $size px PNG"
done
grep -q 'GNU GENERAL PUBLIC LICENSE' "$root/share/doc/dravolin/LICENSE" || fail "no licence text"
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
  "$root/share/metainfo/example.dravolin.Dravolin.metainfo.xml" || fail "metainfo names no licence"

# Every program installed, the sample service's package too, has its pages in English and in
# Japanese that man finds, renders without a warning and indexes for whatis, a completion, and
# answers --help and -V.
DESTDIR=$dest cmake --install "$build" --component sample-service >/dev/null
version=$(sed -n 's/^project(dravolin VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
# Japanese UTF-8 made here, so the check needs no locale the machine may lack.
locales=$work/locales
mkdir "$locales"
localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" || fail "cannot make the ja_JP.UTF-8 locale"
localedef -i ja_JP -f EUC-JP "$locales/ja_JP.EUC-JP" || fail "cannot make the ja_JP.EUC-JP locale"
euc=(env LOCPATH="$locales" LC_ALL=ja_JP.EUC-JP)
ja=(env LOCPATH="$locales" LC_ALL=ja_JP.UTF-8)
export MANPATH=$root/share/man MANWIDTH=80
mandb -q "$root/share/man" || fail "mandb"
mapfile -t programs < <(ls "$root/bin")
[ "${#programs[@]}" -ge 5 ] || fail "only ${programs[*]} installed"
for program in "${programs[@]}"; do
  bin=$root/bin/$program
  [ -x "$bin" ] || fail "$prefix/bin/$program is not executable"
  english=$root/share/man/man1/$program.1
  japanese=$root/share/man/ja/man1/$program.1
  [ "$(LC_ALL=C man -w "$program")" = "$english" ] || fail "man does not find $program in the C locale"
  [ "$("${ja[@]}" man -w "$program")" = "$japanese" ] || fail "man does not find the Japanese page of $program"
  # English pages are plain ASCII, so a C locale shows all of them.
  LC_ALL=C grep -q '[^ -~]' "$english" && fail "the English page of $program is not ASCII"
  for reader in "env LC_ALL=C" "${ja[*]}"; do
    warnings=$($reader man --warnings "$program" 2>&1 >/dev/null) || fail "man $program under $reader"
    [ -z "$warnings" ] || fail "man $program under $reader warns: $warnings"
  done
  LC_ALL=C man "$program" 2>/dev/null | grep -q '^NAME' || fail "the English page of $program does not show"
  "${ja[@]}" man "$program" 2>/dev/null | grep -q '^名前' || fail "the Japanese page of $program does not show"
  # whatis gives the English line in C and the Japanese one in Japanese.
  described=$(LC_ALL=C whatis "$program")
  grep -q "^$program (1) *- [A-Za-z]" <<<"$described" || fail "whatis $program: $described"
  described_ja=$("${ja[@]}" whatis "$program")
  grep -q "^$program (1) *- ." <<<"$described_ja" && [ "$described_ja" != "$described" ] ||
    fail "whatis in Japanese for $program: $described_ja"
  if [ "$program" != dravolin-sample-service ]; then
    grep -q "<binary>$program</binary>" "$root/share/metainfo/example.dravolin.Dravolin.metainfo.xml" ||
      fail "the metainfo does not provide $program"
  fi
  completion=$root/share/bash-completion/completions/$program
  bash -c 'source "$1" && complete -p "$2"' - "$completion" "$program" >/dev/null ||
    fail "no completion for $program"
  for option in --help -V --version; do
    out=$(env HOME="$work/no-home" QT_QPA_PLATFORM=offscreen "$bin" "$option" 2>"$work/err") ||
      fail "$program $option failed: $(cat "$work/err")"
    [ -n "$out" ] && [ ! -s "$work/err" ] || fail "$program $option: nothing on stdout, or a word on stderr"
    if [ "$option" != --help ]; then
      [ "$(head -n 1 <<<"$out")" = "$program (Dravolin) $version" ] || fail "$program $option: $out"
      grep -q '^Copyright (C) ' <<<"$out" || fail "$program $option names no copyright"
    fi
    # A terminal in EUC-JP is told the same in its own charset.
    said=$(env HOME="$work/no-home" QT_QPA_PLATFORM=offscreen "${euc[@]}" "$bin" "$option" |
      iconv -f EUC-JP -t UTF-8) || fail "$program $option under ja_JP.EUC-JP is not EUC-JP"
    [ "$said" = "$out" ] || fail "$program $option under ja_JP.EUC-JP says: $said"
  done
  # So is a refusal.
  env HOME="$work/no-home" QT_QPA_PLATFORM=offscreen "$bin" --bogus >/dev/null 2>"$work/err" &&
    fail "$program took --bogus"
  refused=$({ env HOME="$work/no-home" QT_QPA_PLATFORM=offscreen "${euc[@]}" "$bin" --bogus 2>&1 >/dev/null ||
    true; } | iconv -f EUC-JP -t UTF-8) || fail "$program's refusal under ja_JP.EUC-JP is not EUC-JP"
  [ "$refused" = "$(cat "$work/err")" ] && grep -q -- --bogus <<<"$refused" ||
    fail "$program's refusal under ja_JP.EUC-JP: $refused"
done
[ ! -e "$work/no-home" ] || fail "--help or --version wrote a file"

# The validators.
metainfo=$root/share/metainfo/example.dravolin.Dravolin.metainfo.xml
# The entry's name is the AppStream id; its default keys are English, with Japanese under [ja].
desktop=$root/share/applications/example.dravolin.Dravolin.desktop
grep -q '<id>example.dravolin.Dravolin</id>' "$metainfo" || fail "the metainfo's id is not the entry's name"
grep -q '<launchable type="desktop-id">example.dravolin.Dravolin.desktop</launchable>' "$metainfo" ||
  fail "the metainfo launches another entry"
for key in Name GenericName Comment Keywords; do
  LC_ALL=C grep -q "^$key=[ -~]*\$" "$desktop" || fail "the entry's $key is not English"
  [ "$key" = Name ] || grep -q "^$key\[ja\]=" "$desktop" || fail "the entry has no $key[ja]"
done
grep -qx 'SingleMainWindow=true' "$desktop" || fail "the entry does not say it has one main window"
# Debian 12's validator predates SingleMainWindow (desktop entry 1.5): it checks the rest.
grep -vx 'SingleMainWindow=true' "$desktop" >"$work/validated.desktop"
desktop-file-validate "$work/validated.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$metainfo" || fail "metainfo"
grep -q '<developer_name>' "$metainfo" || fail "the metainfo names no developer"
runtime=$work/runtime
mkdir -m 700 "$runtime"
# The units as installed, but naming the program where DESTDIR put it.
units=$work/units
mkdir "$units"
sed "s|ExecStart=$prefix/|ExecStart=$root/|" "$root/lib/systemd/user/dravolin-harvest.service" \
  >"$units/dravolin-harvest.service"
cp "$root/lib/systemd/user/dravolin-harvest.timer" "$units/"
sed "s|ExecStart=$prefix/|ExecStart=$root/|" "$root/lib/systemd/user/dravolin-sample-service.service" \
  >"$units/dravolin-sample-service.service"
grep -q "^ExecStart=$root/bin/dravolin-sample-service --port 8470\$" "$units/dravolin-sample-service.service" ||
  fail "the sample service's unit does not serve the default address"
grep -q "^ExecStart=$root/bin/dravolin-harvest " "$units/dravolin-harvest.service" ||
  fail "the service does not run the installed dravolin-harvest"
(cd "$units" && XDG_RUNTIME_DIR=$runtime systemd-analyze verify \
  ./dravolin-harvest.service ./dravolin-harvest.timer ./dravolin-sample-service.service) ||
  fail "systemd units"
# The timer's harvest is tried again for a passing failure, and only for one.
prevented=" $(sed -n 's/^RestartPreventExitStatus=//p' "$units/dravolin-harvest.service") "
grep -q '^Restart=on-failure$' "$units/dravolin-harvest.service" || fail "the service is not restarted"
grep -q '^RestartSec=[1-9][0-9]*\(min\|h\)$' "$units/dravolin-harvest.service" ||
  fail "the service is restarted without a delay"
for code in 1 2 3 4 5 6 7 8 9; do
  case $code in 1 | 3 | 6 | 8) passing=yes ;; *) passing=no ;; esac
  case $prevented in *" $code "*) retried=no ;; *) retried=yes ;; esac
  [ "$passing" = "$retried" ] || fail "exit $code: passing $passing, tried again $retried"
done

# The completions offer what the tools take.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "$0"; echo "${COMPREPLY[*]}"' "$@"
}
[ "$(complete_words _dravolin_harvest "$root/share/bash-completion/completions/dravolin-harvest" dravolin-harvest --q)" = "--quiet" ] ||
  fail "completion of dravolin-harvest"
[ "$(complete_words _dravolin_harvest "$root/share/bash-completion/completions/dravolin-harvest" dravolin-harvest --regions tokyo,os)" = "tokyo,osaka" ] ||
  fail "completion of dravolin-harvest --regions"
[ "$(complete_words _dravolin_lzh "$root/share/bash-completion/completions/dravolin-lzh" dravolin-lzh "")" = "a e l t --help --version" ] ||
  fail "completion of dravolin-lzh"

# The timer's first run on an account that never opened the window: the tool makes its program
# folder in the user's data folder and takes the regions from its command line. Then, with the
# sample service's address in the settings, it harvests both regions, writing nothing beside the
# programs.
home=$work/home
mkdir "$home"
harvest() {
  env -u XDG_DATA_HOME HOME="$home" XDG_RUNTIME_DIR="$runtime" "$root/bin/dravolin-harvest" "$@"
}
folder=$home/.local/share/dravolin
ini=$folder/iniKLB.ini
code=0
harvest --regions tokyo,osaka --quiet >"$work/first.out" 2>&1 || code=$?
case $code in 2 | 4 | 5) fail "the first run ended $code: $(cat "$work/first.out")" ;; esac
[ -d "$folder" ] || fail "the first run made no program folder"
for chosen in tokyo=True osaka=True kanagawa=False nawa=False place=8; do
  tr -d '\r' <"$ini" | grep -qx "$chosen" || fail "the settings lack $chosen: $(cat "$ini")"
done
"$service" --port 0 --horizon 0 >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/service.log" && break
  sleep 0.1
done
base=$(sed -n 's/^listening on //p' "$work/service.log" | head -n 1)
[ -n "$base" ] || fail "the sample service did not start"
printf '[Url]\r\nlisting=%s\r\n' "$base" >>"$ini"
before=$(ls -A "$root/bin")
harvest --quiet >"$work/harvest.out" || fail "the installed harvest failed: $(cat "$work/harvest.out")"
grep -q '^書き込んだページ: 16、' "$work/harvest.out" || fail "unexpected summary: $(cat "$work/harvest.out")"
for region in 08 25; do
  [ "$(find "$folder/html" -name "?$region*.htm" | wc -l)" -eq 8 ] || fail "region $region not stored"
done
[ "$(ls -A "$root/bin")" = "$before" ] || fail "the tool wrote beside itself"
# --region-in-view changes the region in view alone.
harvest --region-in-view osaka --quiet >/dev/null || fail "the harvest for osaka failed"
tr -d '\r' <"$ini" | grep -qx place=25 && tr -d '\r' <"$ini" | grep -qx tokyo=True ||
  fail "--region-in-view: $(cat "$ini")"
echo "install test: passed"
