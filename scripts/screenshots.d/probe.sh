# The tester: the real calvero-probe on loopback-only data, in an all-green run,
# a run with problems (no version file beside the module, no internet) and a
# run whose calendar ignores subject changes (row 4 stays hidden).
build_targets calvero-probe calvero-screengrab calvero-store vandora-server CalveroEx
for lang in en de; do
  for scale in 1 2; do
    under_xvfb "$scale" "$ROOT/scripts/screenshots.d/probe-shots" "$BIN" "$OUT/probe" "$lang" \
      "$lang-${scale}00"
  done
done
