#!/bin/bash
# Every include of the sources points down the layers, and only platform/
# talks to the system: platform -> segments -> exif, xmp -> jpeg -> batch -> app, cli.
# exif/ and xmp/ stand side by side and never include each other.
# Prints each line that breaks the rule; status 1 when there is one.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

rank() {
    case $1 in
    platform) echo 0 ;; segments) echo 1 ;; exif | xmp) echo 2 ;; jpeg) echo 3 ;; batch) echo 4 ;;
    app | cli) echo 5 ;; *) echo -1 ;;
    esac
}

bad=0
for dir in platform segments exif xmp jpeg batch app cli; do
    own=$(rank "$dir")
    while IFS=: read -r file line text; do
        [[ -z $file ]] && continue
        target=$(sed -E 's/^#include "([a-z]+)\/.*/\1/' <<<"$text")
        other=$(rank "$target")
        if [[ $other -lt 0 ]]; then
            continue
        fi
        if [[ $other -gt $own || ($other -eq $own && $target != "$dir") ]]; then
            echo "$file:$line: $dir/ must not include from $target/: $text"
            bad=1
        fi
    done < <(grep -rnE '^\s*#\s*include "[a-z]+/' "$dir" --include='*.h' --include='*.cpp' || true)

    if [[ $dir != platform ]]; then
        while IFS= read -r hit; do
            [[ -z $hit ]] && continue
            echo "$hit: system code belongs in platform/"
            bad=1
        done < <(grep -rnE '^\s*#\s*include <(windows|shellapi|io|unistd|fcntl|dirent|jpeglib|jerror|turbojpeg)\.h>|^\s*#\s*include <sys/|_WIN32' \
            "$dir" --include='*.h' --include='*.cpp' || true)
    fi
done
exit $bad
