#!/usr/bin/env bash
# package-test.sh BUILD SOURCE PACKAGE WORK VERSION
#
# Checks the package that unpack-package.sh built into PACKAGE/out and unpacked into
# PACKAGE/root, in a scratch directory WORK: it lints it (no error, and none of the hardening and section tags at info
# level), checks that the programs are hardened as the distribution's flags make them
# (bind-now, fortified calls) and carry no .comment section, and runs the unpacked tools
# from there, with a home of their own and no path into SOURCE or BUILD on their command
# lines: the bundled sample's HotSync, and the export of its backup, must equal those of
# the build tree's tools; the programs must carry no path of the source tree; each manual
# page must name every option its program's --help shows, and the version.
set -euo pipefail
build=$1 source=$2 package=$3 work=$4 version=$5
fail() { echo "FAILED: $*"; exit 1; }
deb=$package/out/korvel-tools_${version}_amd64.deb
[ -f "$deb" ] || fail "$deb is not built"
rm -rf "$work"
mkdir -p "$work"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version)"
for field in Depends Section Maintainer Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
done
# The workbook library is linked in; the deflate it was built with is a dependency.
depends=$(dpkg-deb -f "$deb" Depends)
grep -qE '(^|, )(libisal2|zlib1g)( |,|$)' <<<"$depends" || fail "Depends lacks the workbook's deflate library: $depends"
grep -q libxlsxwriter <<<"$depends" && fail "Depends names the workbook library, which is linked in: $depends"
if command -v lintian >/dev/null; then
    lintian --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
    if grep -q '^E: ' "$work/lintian.log"; then fail "lintian: $(grep '^E: ' "$work/lintian.log")"; fi
    hardening='hardening-no-bindnow|hardening-no-fortify-functions|hardening-no-relro|binary-has-unneeded-section'
    if grep -qE ": ($hardening)( |$)" "$work/lintian.log"; then
        fail "lintian: $(grep -E ": ($hardening)( |$)" "$work/lintian.log" | tr '\n' ' ')"
    fi
else
    echo "lintian is not installed: the package is not linted"
fi

root=$package/root
bin=$root/usr/bin
for tool in korvel-export korvel-handheld korvel-hotsync; do
    [ -x "$bin/$tool" ] || fail "$tool is not in the package"
    file -b "$bin/$tool" | grep -q 'not stripped' && fail "$tool is not stripped"
    # What lintian looks for, asked directly, so that a machine without it checks too.
    dynamic=$(readelf -dW "$bin/$tool") segments=$(readelf -lW "$bin/$tool") sections=$(readelf -SW "$bin/$tool")
    imports=$(nm -D "$bin/$tool")
    grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$tool is not linked with bind-now"
    grep -q GNU_RELRO <<<"$segments" || fail "$tool has no read-only relocations"
    grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$imports" || fail "$tool calls no fortified function"
    grep -qF ' .comment ' <<<"$sections" && fail "$tool carries a .comment section"
    grep -qF "$source" "$bin/$tool" && fail "$tool holds the source tree's path $source"
    # Every option --help shows is in the manual page, and the version is.
    page=$root/usr/share/man/man1/$tool.1.gz
    [ -f "$page" ] || fail "$tool has no manual page"
    text=$(zcat "$page" | sed 's/\\-/-/g; s/\\f[BIR]//g; s/\\,//g; s/\\\///g')
    grep -qF "$tool $version" <<<"$text" || fail "the manual page of $tool lacks its version"
    options=$("$bin/$tool" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]//' | sort -u)
    [ -n "$options" ] || fail "$tool --help shows no option"
    for option in $options; do
        grep -qF -- "$option" <<<"$text" || fail "the manual page of $tool lacks $option"
    done
    [ "$("$bin/$tool" --version)" = "$tool $version" ] || fail "$tool --version: $("$bin/$tool" --version)"
    # The sections a reader looks for, in the order of manual pages; none of the
    # command-line library's notation, and the exit statuses once, in their section.
    sections=$(zcat "$page" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' | paste -sd,)
    [ "$sections" = "NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,FILES,EXAMPLES,SEE ALSO" ] ||
        fail "the manual page of $tool has the sections $sections"
    notation=$(grep -nE '[A-Z]+ REQUIRED|[A-Z]+:[A-Z]+|[A-Z]+:\{| in \[[0-9]|^Exit status:' <<<"$text" || true)
    [ -z "$notation" ] || fail "the manual page of $tool shows what --help's library prints: $notation"
    zcat "$page" | sed -n '/^\.SH "EXIT STATUS"/,/^\.SH/p' >"$work/$tool.exit-status"
    grep -q '^\.B 2$' "$work/$tool.exit-status" || fail "the manual page of $tool gives no exit status 2"
    cmp -s "$work/$tool.exit-status" "$work/korvel-export.exit-status" ||
        fail "the manual pages of $tool and korvel-export give different exit statuses"
    # Each of the README's commands of the program is among the page's examples.
    examples=$(sed -n '/^EXAMPLES$/,/^SEE ALSO$/p' <<<"$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -bx)" |
        sed -e ':a' -e '/\\$/N; s/\\\n *//; ta' | sed 's/^ *//')
    grep -E "^$tool( |$)" "$source/README.md" | sed 's/ *#.*//; s/ *$//' | while read -r command; do
        grep -qxF -- "$command" <<<"$examples" || fail "the manual page of $tool lacks the README's $command"
    done
done

# The library's notation taken out of --help, "line|as the page shows it".
while IFS='|' read -r line expected; do
    got=$(printf '%s\n' "$line" | sed -E -f "$source/cmake/man/help-text.sed")
    [ "$got" = "$expected" ] || fail "help-text.sed made '$line' into '$got', not '$expected'"
done <<'EOF2'
  IMAGE TEXT REQUIRED         the handheld|  IMAGE         the handheld
  source TEXT                 the JSON|  source                 the JSON
  --format FORMAT:{xlsx,csv,xls}|  --format xlsx|csv|xls
  -p,--port UINT:UINT in [1 - 65535]  a port|  -p,--port N  a port
  --records COUNT:UINT in [1 - 65535]  records|  --records COUNT  records
  --seed UINT                 the seed|  --seed N                 the seed
  --name NAME REQUIRED        a name|  --name NAME        a name
  --in TEXT:FILE REQUIRED     a file|  --in FILE     a file
  --dir TEXT:DIR              a folder|  --dir DIR              a folder
  --at TEXT:PATH(existing)    a path|  --at PATH    a path
Positionals:|Arguments:
EOF2
[ -z "$(printf 'Usage: x\n\nExit status: 0 done,\n  1 failed\n\n' | sed -E -f "$source/cmake/man/help-text.sed" | grep -v '^Usage: x$' | tr -d '\n')" ] ||
    fail "help-text.sed keeps the exit-status footer"

# The sample's HotSync and the export of its backup, by the unpacked tools and by the
# build tree's, in directories of their own.
clock=3793000000
run_from() {  # run_from BIN HOME DIR: the sample's HotSync and the exports of its backup, in DIR
    local bin=$1 home=$2 dir=$3
    mkdir -p "$home" "$dir"
    (cd "$dir" && env -u XDG_DATA_HOME HOME="$home" "$bin/korvel-hotsync" --clock $clock --user-dir "$dir/user" \
        >"$dir/hotsync.out" 2>"$dir/hotsync.err") || fail "$bin/korvel-hotsync: $(cat "$dir/hotsync.err")"
    for format in xls csv; do
        (cd "$dir" && HOME="$home" "$bin/korvel-export" -q --format $format -o "$dir/from-backup.$format" \
            "$dir/user/Backup/Korvel_DB.pdb") || fail "$bin/korvel-export --format $format"
    done
    (cd "$dir" && HOME="$home" "$bin/korvel-export" -o "$dir/from-backup.xlsx" "$dir/user/Backup/Korvel_DB.pdb" \
        2>"$dir/export.err") || fail "$bin/korvel-export: $(cat "$dir/export.err")"
}
run_from "$bin" "$work/home" "$work/unpacked"
run_from "$build/bin" "$work/home-tree" "$work/tree"
grep -qx "Handheld: $root/usr/share/korvel-tools/sample-handheld" "$work/unpacked/hotsync.out" ||
    fail "the unpacked korvel-hotsync took another sample: $(head -1 "$work/unpacked/hotsync.out")"
for file in user/KorvelExport.xls user/Backup/Korvel_DB.pdb from-backup.xls from-backup.csv; do
    cmp -s "$work/unpacked/$file" "$work/tree/$file" || fail "$file differs from the build tree's"
done
grep -q "^Wrote $work/unpacked/from-backup.xlsx: 22 entries of 7 exercises$" "$work/unpacked/export.err" ||
    fail "the unpacked korvel-export said: $(cat "$work/unpacked/export.err")"
# The HotSync's workbook step runs the korvel-export beside korvel-hotsync, the unpacked one.
env -u XDG_DATA_HOME HOME="$work/home" "$bin/korvel-hotsync" --clock $clock --user-dir "$work/unpacked/wb" \
    >"$work/wb.out" 2>&1 || fail "the HotSync's workbook: $(cat "$work/wb.out")"
[ -s "$work/unpacked/wb/KorvelLog.xlsx" ] || fail "the HotSync wrote no workbook"
# The settings file the package brings, copied into that HotSync folder, declares its units.
cp "$root/usr/share/korvel-tools/Korvel.ini" "$work/unpacked/wb/" || fail "the package brings no Korvel.ini"
HOME="$work/home" "$bin/korvel-export" -q --format measures -o - "$work/unpacked/wb" 2>"$work/units.err" |
    head -1 | grep -q "Volume (kg)" || fail "the package's Korvel.ini declares no units: $(cat "$work/units.err")"
echo "the package: built, linted, unpacked; the sample's HotSync and exports equal the build tree's"
