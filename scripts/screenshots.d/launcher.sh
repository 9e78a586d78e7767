# The launcher: the update offer, the error panel (an invalid module) and the
# up-to-date note, in English and German, each reached against a real server.
build_targets launcher-screenshots vandora-server calvero-setup calvero-release
for scale in 1 2; do
  under_xvfb "$scale" "$BIN/launcher-screenshots" "$OUT/launcher/${scale}00"
done
