-- Builds the DAW test's session headless: a stereo track "Loop" with Kestrin
-- before its fader holding a region recorded from the Dummy device for
-- DAW_RECORD_SECONDS (the test then writes its drum take into the region's
-- files), and, when DAW_CONTROL names a plug-in, a stereo track "Control"
-- with that plug-in.
-- Reads DAW_SESSION_DIR, DAW_SESSION_NAME, DAW_DEVICE, DAW_RECORD_SECONDS and DAW_CONTROL.
local dir = assert (os.getenv ("DAW_SESSION_DIR"), "DAW_SESSION_DIR unset")
local name = assert (os.getenv ("DAW_SESSION_NAME"), "DAW_SESSION_NAME unset")
local control = os.getenv ("DAW_CONTROL") or ""
local seconds = assert (tonumber (os.getenv ("DAW_RECORD_SECONDS")), "DAW_RECORD_SECONDS unset")

local function say (text) print ("DAW " .. text) io.stdout:flush () end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "the Dummy back end is not available")
backend:set_device_name (assert (os.getenv ("DAW_DEVICE"), "DAW_DEVICE unset"))
assert (AudioEngine:start (false) == 0, "the audio engine did not start")

local session = create_session (dir, name, 48000)
assert (session, "the session was not created")

local function add_track (track_name, plugin_name)
	local track = session:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
	                                       ARDOUR.TrackMode.Normal, true):front ()
	local plugin = ARDOUR.LuaAPI.new_plugin (session, plugin_name, ARDOUR.PluginType.VST3, "")
	assert (not plugin:isnil (), plugin_name .. " is not among the scanned VST3 plug-ins")
	assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, plugin_name .. " could not be inserted")
	return track
end

local loop = add_track ("Loop", "Kestrin")
if control ~= "" then add_track ("Control", control) end

-- Record what the Dummy device feeds every input.
loop:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
session:maybe_enable_record (false)
session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
local waited = 0
local limit = math.ceil (seconds * 20) + 100
while session:transport_sample () < seconds * 48000 and waited < limit do
	ARDOUR.LuaAPI.usleep (50000)
	waited = waited + 1
end
session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
while session:transport_rolling () and waited < limit + 100 do
	ARDOUR.LuaAPI.usleep (50000)
	waited = waited + 1
end
ARDOUR.LuaAPI.usleep (300000)
loop:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
session:disable_record (false, false)
while loop:rec_enable_control ():get_value () ~= 0 and waited < limit + 200 do
	ARDOUR.LuaAPI.usleep (50000)
	waited = waited + 1
end

local regions = loop:playlist ():region_list ()
local function only_region (list)
	for r in list:iter () do return r:to_audioregion () end
end
assert (regions:size () == 1, "expected one recorded region, found " .. regions:size ())
local region = only_region (regions)
-- Region fades would shape the first and last samples of what is played.
region:set_fade_in_active (false)
region:set_fade_out_active (false)
say ("recorded " .. region:length ():samples () .. " samples in " .. region:n_channels () .. " channels")
-- Where the take's files are: the test writes its drum take into them.
for i = 0, region:n_channels () - 1 do
	say ("source " .. region:source (i):to_filesource ():path ())
end
-- Playback starts at the session's start, where the region begins.
session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (300000)

session:save_state ("", false, false, false, false, false)
close_session ()
say ("session saved")
