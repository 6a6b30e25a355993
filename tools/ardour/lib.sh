# shellcheck shell=bash
# Shared pieces of the Ardour 7.3 scripts in this folder; sourced, not run.
#
#   ardour_home DIR BUNDLE      a fresh HOME in DIR whose Ardour config shows the
#                               "None (Dummy)" backend and looks for VST3 plug-ins
#                               only in BUNDLE's folder, with BUNDLE scanned into
#                               Ardour's plug-in cache; the GUI starts from it
#                               without the first-start wizard or the engine dialog
#                               (the engine state it would save after choosing
#                               "None (Dummy)", autostart on) in a 1500 x 1100
#                               window at x 1000, clear of the plug-in windows
#                               openbox places at the top left
#   ardour_session HOME DIR NAME
#                               a session DIR/NAME.ardour (made headless by
#                               ardour7-lua) with one stereo track holding tramlo
#   ardour_check_bundle BUNDLE  fails unless BUNDLE is a folder named tramlo.vst3
#   ardour_status_of RC         how a process that exited with RC ended: ok,
#                               timeout (timeout's 124, or killed), SIGxxx, exit N
ardour_tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

ardour_status_of() {
    local rc=$1
    if [ "$rc" -eq 0 ]; then echo ok
    elif [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then echo timeout
    elif [ "$rc" -gt 128 ]; then echo "SIG$(kill -l $((rc - 128)))"
    else echo "exit $rc"; fi
}

ardour_check_bundle() {
    local bundle=$1
    if [ ! -d "$bundle" ] || [ "$(basename "$bundle")" != tramlo.vst3 ]; then
        echo "$(basename "$0"): $bundle is not a bundle folder named tramlo.vst3" >&2
        return 1
    fi
    if [ ! -f "$bundle/Contents/x86_64-linux/tramlo.so" ]; then
        echo "$(basename "$0"): $bundle has no Contents/x86_64-linux/tramlo.so" >&2
        return 1
    fi
}

ardour_home() {
    local home=$1 bundle
    bundle=$(cd "$2" && pwd)
    mkdir -p "$home/.config/ardour7" || return 1
    cat >"$home/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="plugin-path-vst3" value="$(dirname "$bundle")"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device=""
               output-device="" sample-rate="48000" buffer-size="1024" n-periods="0"
               input-latency="0" output-latency="0" lm-input="" lm-output="" active="1"
               use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML
    # Marks the first start as done (no new-user wizard).
    : >"$home/.config/ardour7/.a7"
    cat >"$home/.config/ardour7/instant.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<instant>
  <Main x="1000" y="20" w="1500" h="1100" current-tab="mixer"/>
</instant>
XML
    # ardour7-lua and the GUI read the plug-in cache; only the scanner fills it.
    # Ardour takes a cache entry written in the same second as the bundle's
    # newest file for a stale one and drops the plug-in, so a bundle just
    # built or copied is scanned once that second has passed.
    local newest
    newest=$(find "$bundle" -printf '%T@\n' | sort -n | tail -1)
    while [ "$(date +%s)" -le "${newest%.*}" ]; do sleep 0.2; done
    if ! HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 \
        /usr/lib/ardour7/ardour-vst3-scanner -f "$bundle" >"$home/scan.log" 2>&1; then
        echo "$(basename "$0"): the VST3 scanner failed:" >&2
        cat "$home/scan.log" >&2
        return 1
    fi
    if ! grep -q "Found Plugin: tramlo" "$home/scan.log"; then
        echo "$(basename "$0"): the VST3 scanner did not find tramlo:" >&2
        cat "$home/scan.log" >&2
        return 1
    fi
}

ardour_session() {
    local home=$1 dir=$2 name=$3
    if ! HOME="$home" timeout 120 ardour7-lua "$ardour_tools_dir/make-session.lua" "$dir" "$name" \
        >"$home/make-session.log" 2>&1 || [ ! -f "$dir/$name.ardour" ]; then
        echo "$(basename "$0"): making the session failed:" >&2
        cat "$home/make-session.log" >&2
        return 1
    fi
}
