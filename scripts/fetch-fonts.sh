#!/usr/bin/env bash
# Fetches the published Montserrat (Medium, Bold, Light) and Jost (Black) TTF
# files, with their OFL licence, from the npm registry into DIR.
set -euo pipefail
dir=${1:?usage: fetch-fonts.sh DIR}
mkdir -p "$dir"
# The copies below run inside a temporary folder: make DIR absolute first.
dir=$(CDPATH= cd -- "$dir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
npm pack --silent @expo-google-fonts/montserrat@0.4.2 @expo-google-fonts/jost@0.4.2 >/dev/null
mkdir m j
tar xzf expo-google-fonts-montserrat-0.4.2.tgz -C m
tar xzf expo-google-fonts-jost-0.4.2.tgz -C j
cp m/package/500Medium/Montserrat_500Medium.ttf "$dir/MontserratMedium.ttf"
cp m/package/700Bold/Montserrat_700Bold.ttf "$dir/MontserratBold.ttf"
cp m/package/300Light/Montserrat_300Light.ttf "$dir/MontserratLight.ttf"
cp j/package/900Black/Jost_900Black.ttf "$dir/JostBlack.ttf"
{
    echo "Montserrat:"; cat m/package/LICENSE_FONT; echo
    echo "Jost:"; cat j/package/LICENSE_FONT
} > "$dir/OFL.txt"
