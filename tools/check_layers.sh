#!/bin/sh
# Lists every include in the firmware tree (src/) that reaches from a lower layer into a higher one,
# one "file:line:include" per line, and exits 1 if there is any.
# Layers, bottom-up; the kernel's port, maintenance services and bounded library belong to rtos. A new
# subsystem directory gets its place in this list when it lands: a directory of src/ that is not in it
# fails the check.
LAYERS="rtos platform hal drivers sensor devices msg dataflow algo"

cd "$(dirname "$0")/../src" || exit 2
rank() {
    i=0
    for l in $LAYERS; do
        if [ "$l" = "$1" ]; then
            echo $i
            return
        fi
        i=$((i + 1))
    done
    echo -1
}
bad=0
for dir in */; do
    dir=${dir%/}
    if [ "$(rank "$dir")" -lt 0 ]; then
        echo "src/$dir: not in the layer list of tools/check_layers.sh"
        bad=1
    fi
done
for layer in $LAYERS; do
    [ -d "$layer" ] || continue
    own=$(rank "$layer")
    for f in $(find "$layer" \( -name '*.h' -o -name '*.cpp' \) | sort); do
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' "$f" | while IFS= read -r line; do
            top=$(echo "$line" | sed 's/^[^"]*"\([^"/]*\)\/.*/\1/')
            other=$(rank "$top")
            if [ "$other" -gt "$own" ]; then
                echo "src/$f:$line"
            fi
        done
    done
done | grep . && bad=1
exit $bad
