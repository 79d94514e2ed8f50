#!/bin/sh
# Lists every include in the firmware tree (src/) that reaches from a lower layer into a higher one,
# one "file:line:include" per line, and exits 1 if there is any.
# Layers, bottom-up; the kernel's port, maintenance services and bounded library belong to rtos. A new
# subsystem directory gets its place in this list when it lands: a directory of src/ that is not in it
# fails the check.
LAYERS="rtos platform hal drivers sensor devices msg dataflow algo"

cd "$(dirname "$0")/../src" || exit 2
bad=0
for dir in */; do
    dir=${dir%/}
    case " $LAYERS " in
    *" $dir "*) ;;
    *)
        echo "src/$dir: not in the layer list of tools/check_layers.sh"
        bad=1
        ;;
    esac
done
# One grep over every file of every layer (layer by layer, files sorted), one awk that ranks both ends.
for layer in $LAYERS; do
    [ -d "$layer" ] && find "$layer" \( -name '*.h' -o -name '*.cpp' \) | sort
done | tr '\n' '\0' | xargs -0 -r grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' /dev/null |
    awk -v layers="$LAYERS" '
        BEGIN { n = split(layers, l, " "); for (i = 1; i <= n; i++) rank[l[i]] = i }
        {
            file = $0; sub(/:.*/, "", file)
            own = file; sub(/\/.*/, "", own)
            line = substr($0, length(file) + 2)
            top = line; sub(/^[^"]*"/, "", top); sub(/\/.*/, "", top)
            other = (top in rank) ? rank[top] : 0
            if (other > rank[own]) print "src/" file ":" line
        }' | grep . && bad=1
exit $bad
