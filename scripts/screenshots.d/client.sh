# The client: main window (idle with three rows, running, Exit refused during
# the run, after a run with a failed row, after a row was removed), the row
# menu, the remove question and the settings dialog.
build_targets client_screenshots vandora-server CalveroEx
for lang in en de; do
  for scale in 1 2; do
    under_xvfb "$scale" "$BIN/client_screenshots" --out "$OUT/client" --lang "$lang" \
      --tag "$lang-${scale}00"
  done
done
