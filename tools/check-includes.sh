#!/usr/bin/env bash
# Checks that the include graph of src/ runs one way: a file in src/<folder> includes only
# headers of its own folder and of the folders its library links to, directly or through
# another library, as src/CMakeLists.txt says (library mossline_<folder>). The one
# exception: the window's commands (src/commands) include their window, app/frmEdit.h.
# Prints every include that goes against it and exits 1 if there is one.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"

# "target dependency" pairs, from every target_link_libraries(mossline_<x> ...) call.
links=$(tr '\n' ' ' <"$src/CMakeLists.txt" | grep -o 'target_link_libraries([^)]*)' |
    sed -e 's/^target_link_libraries(//' -e 's/)$//' |
    awk '{ for (i = 2; i <= NF; ++i) if ($i ~ /^mossline_/) print $1, $i }' |
    sed 's/mossline_//g')

# The folders a folder may include, itself too: the closure of its links.
reachable() {
    local todo=("$1") seen=" $1 " dep
    while ((${#todo[@]})); do
        local here="${todo[0]}"
        todo=("${todo[@]:1}")
        for dep in $(awk -v t="$here" '$1 == t { print $2 }' <<<"$links"); do
            if [[ "$seen" != *" $dep "* ]]; then
                seen+="$dep "
                todo+=("$dep")
            fi
        done
    done
    echo "$seen"
}

bad=0
for dir in "$src"/*/; do
    folder=$(basename "$dir")
    allowed=$(reachable "$folder")
    while IFS=: read -r file line target; do
        [[ -n "$file" ]] || continue
        used="${target%%/*}"
        [[ -d "$src/$used" ]] || continue # a header outside src/
        [[ "$allowed" == *" $used "* ]] && continue
        [[ "$folder" == commands && "$target" == app/frmEdit.h ]] && continue
        echo "${file#"$src"/}:$line: $folder includes $target, from a library it does not link"
        bad=1
    done < <(grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$dir" |
        sed -E 's/#[[:space:]]*include[[:space:]]*"([^"]+)"/\1/; s/:[[:space:]]+/:/')
done
exit "$bad"
