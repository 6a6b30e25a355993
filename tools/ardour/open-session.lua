-- Opens an Ardour session headless and reports how long loading it took.
--   ardour7-lua open-session.lua DIR SNAPSHOT
-- Prints "open-us N" (microseconds spent in load_session) and one
-- "processor TRACK NAME" line per plug-in found, then closes the session.
local dir, snapshot = arg[1], arg[2]
assert(dir and snapshot, "usage: ardour7-lua open-session.lua DIR SNAPSHOT")
AudioEngine:set_backend("None (Dummy)", "", "")
print("opening")
local t0 = ARDOUR.LuaAPI.monotonic_time()
local s = load_session(dir, snapshot)
local t1 = ARDOUR.LuaAPI.monotonic_time()
assert(s, "load_session failed")
print("open-us " .. (t1 - t0))
for r in s:get_routes():iter() do
  local i = 0
  while true do
    local p = r:nth_plugin(i)
    if p:isnil() then break end
    print("processor " .. r:name() .. " " .. p:display_name())
    i = i + 1
  end
end
close_session()
