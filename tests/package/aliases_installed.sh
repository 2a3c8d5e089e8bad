#!/bin/sh
# The installed aliases are links to the installed brev that do what their names say, found by
# name on the PATH as a user runs them: unbrev = brev -d, brevcat = brev -dc.
#   aliases_installed.sh INSTALLED_BIN_DIR WORK_DIR
set -eu
bin=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
for alias in unbrev brevcat; do
  [ -L "$bin/$alias" ] || { echo "$bin/$alias is not a link"; exit 1; }
  [ "$(readlink "$bin/$alias")" = brev ] || { echo "$bin/$alias does not lead to brev"; exit 1; }
done
PATH=$bin:$PATH
seq 1 3000 > numbers
cp numbers original
brev numbers
[ "$(brevcat numbers.brev | cksum)" = "$(cksum < original)" ]
rm numbers
unbrev numbers.brev
cmp numbers original
[ -e numbers.brev ]
echo "unbrev and brevcat, as installed, decompress"
