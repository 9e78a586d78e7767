# The launcher: the update offer, the error panel (an invalid module), the
# up-to-date note, the wait for a running client to end and the window of a
# setup that cannot install, in English and German, each reached against a
# real server.
build_targets launcher-screenshots vandora-server calvero-setup calvero-release instance_probe \
  calvero-screengrab
for scale in 1 2; do
  under_xvfb "$scale" "$BIN/launcher-screenshots" "$OUT/launcher/${scale}00"
done
