# The connection wizard: every page in both server kinds and in edit mode, the
# direction page in both variants, the access-rights dialog and the folder picker.
build_targets wizard_screenshots vandora-server CalveroEx
for lang in en de; do
  for scale in 1 2; do
    under_xvfb "$scale" "$BIN/wizard_screenshots" --out "$OUT/wizard" --lang "$lang" \
      --tag "$lang-${scale}00"
  done
done
