-- Makes an Ardour session with one stereo audio track holding tramlo, headless.
--   ardour7-lua make-session.lua DIR NAME
-- (tools/ardour/lib.sh calls it with a HOME whose config and plug-in cache it made)
local dir, name = arg[1], arg[2]
assert(dir and name, "usage: ardour7-lua make-session.lua DIR NAME")
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(dir, name, 48000)
assert(s, "create_session failed")
local tracks = s:new_audio_track(2, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                 ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local plugin = ARDOUR.LuaAPI.new_plugin(s, "tramlo", ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "tramlo is not in the plug-in cache")
assert(track:add_processor_by_index(plugin, 0, nil, true), "adding the processor failed")
s:save_state("", false, false, false, false, false)
print("session saved: " .. s:path())
close_session()
