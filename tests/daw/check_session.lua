-- Reloads the DAW test's session headless, plays its recorded loop through
-- Kestrin (a bounce that ends at the plug-in) and compares every sample with
-- the recording, then saves the reloaded state as the snapshot "reloaded".
-- Reads DAW_SESSION_DIR, DAW_SESSION_NAME and DAW_DEVICE. Prints "DAW ..." lines;
-- a failed check raises an error.
local dir = assert (os.getenv ("DAW_SESSION_DIR"), "DAW_SESSION_DIR unset")
local name = assert (os.getenv ("DAW_SESSION_NAME"), "DAW_SESSION_NAME unset")

local function say (text) print ("DAW " .. text) io.stdout:flush () end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "the Dummy back end is not available")
backend:set_device_name (assert (os.getenv ("DAW_DEVICE"), "DAW_DEVICE unset"))
assert (AudioEngine:start (false) == 0, "the audio engine did not start")

local session = load_session (dir, name)
assert (session, "the session did not load")

local loop = session:route_by_name ("Loop"):to_track ()
assert (not loop:isnil (), "no track Loop")
local insert = loop:nth_plugin (0)
assert (not insert:isnil (), "no plug-in on Loop")
assert (insert:display_name () == "Kestrin", "the first plug-in on Loop is " .. insert:display_name ())
assert (insert:active (), "Kestrin is not active")
local plugin = insert:to_plugininsert ():plugin (0)
assert (plugin:get_info ().type == ARDOUR.PluginType.VST3, "Kestrin is not loaded as a VST3 plug-in")

local regions = loop:playlist ():region_list ()
local function only_region (list)
	for r in list:iter () do return r:to_audioregion () end
end
assert (regions:size () == 1, "expected one region on Loop, found " .. regions:size ())
local recorded = only_region (regions)
local start = recorded:position ():samples ()
local length = recorded:length ():samples ()

local bounced = loop:bounce_range (start, start + length, ARDOUR.InterThreadInfo (), insert, true, "through-kestrin")
assert (not bounced:isnil (), "the bounce through Kestrin failed")
bounced = bounced:to_audioregion ()
assert (bounced:length ():samples () == length, "the bounce has " .. bounced:length ():samples () .. " samples, not " .. length)
assert (bounced:n_channels () == recorded:n_channels (), "the bounce has another channel count")

local block = 8192
local a_mem = ARDOUR.DSP.DspShm (block)
local b_mem = ARDOUR.DSP.DspShm (block)
local a_read = recorded:to_readable ()
local b_read = bounced:to_readable ()
local differing, audible = 0, 0
for c = 0, recorded:n_channels () - 1 do
	local pos = 0
	while pos < length do
		local n = math.min (block, length - pos)
		assert (a_read:read (a_mem:to_float (0), pos, n, c) == n, "short read of the recording")
		assert (b_read:read (b_mem:to_float (0), pos, n, c) == n, "short read of the bounce")
		local a = a_mem:to_float (0):array ()
		local b = b_mem:to_float (0):array ()
		for i = 1, n do
			if a[i] ~= b[i] then differing = differing + 1 end
			if a[i] ~= 0 then audible = audible + 1 end
		end
		pos = pos + n
	end
end
say ("compared " .. length .. " samples in " .. recorded:n_channels () .. " channels: " .. differing .. " differ, " .. audible .. " not silent")
assert (audible > length, "the recording is (nearly) silent, so the comparison proves nothing")
assert (differing == 0, differing .. " samples changed on their way through Kestrin")

session:save_state ("reloaded", false, false, false, false, false)
close_session ()
say ("reloaded state saved")
