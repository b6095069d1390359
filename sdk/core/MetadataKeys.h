/*
 * Names the keys under which clip metadata is stored and looked up. Each key is an inline constant
 * array, so all source files share one definition and its address stays valid for the whole run.
 * The mapper writes some of them straight from its final steps, after the tags have been applied.
 */
#pragma once
// Keys of the clip's key/value metadata written by the metadata mapper. They live as long as the program.

namespace DUROVAV {

inline constexpr char DMD_START_EDGE_TIMECODE[] = "start_edge_timecode";
inline constexpr char DMD_START_ABSOLUTE_TIMECODE[] = "start_absolute_timecode";
inline constexpr char DMD_CAMERA_PIN[] = "camera_pin";
inline constexpr char DMD_EXPOSURE_TIME[] = "exposure_time";
inline constexpr char DMD_SATURATION[] = "saturation";
inline constexpr char DMD_BRIGHTNESS[] = "brightness";
inline constexpr char DMD_CONTRAST[] = "contrast";
inline constexpr char DMD_CAMERA_ID[] = "camera_id";
inline constexpr char DMD_REEL_ID[] = "reel_id";
inline constexpr char DMD_CLIP_ID[] = "clip_id";
inline constexpr char DMD_LOCAL_DATE[] = "local_date";
inline constexpr char DMD_LOCAL_TIME[] = "local_time";
inline constexpr char DMD_CAMERA_FIRMWARE_VERSION[] = "camera_firmware_version";
// The mapper writes 1 here only if the key does not exist once the tags have been applied.
inline constexpr char DMD_USER_TIMECODE_PREFERENCE[] = "user_timecode_preference";
inline constexpr char DMD_SHUTTER_PHASE_OFFSET[] = "shutter_phase_offset";
inline constexpr char DMD_GENLOCK_SETTING[] = "genlock_setting";
inline constexpr char DMD_JAMSYNC_SETTING[] = "jamsync_setting";
inline constexpr char DMD_GMT_DATE[] = "gmt_date";
inline constexpr char DMD_GMT_TIME[] = "gmt_time";
// The user curve has five points, black, low, mid, high and white, each with an x and a y key.
inline constexpr char DMD_USER_CURVE_BLACK_X[] = "user_curve_black_x";
inline constexpr char DMD_USER_CURVE_BLACK_Y[] = "user_curve_black_y";
inline constexpr char DMD_USER_CURVE_LOW_X[] = "user_curve_low_x";
inline constexpr char DMD_USER_CURVE_LOW_Y[] = "user_curve_low_y";
inline constexpr char DMD_USER_CURVE_MID_X[] = "user_curve_mid_x";
inline constexpr char DMD_USER_CURVE_MID_Y[] = "user_curve_mid_y";
inline constexpr char DMD_USER_CURVE_HIGH_X[] = "user_curve_high_x";
inline constexpr char DMD_USER_CURVE_HIGH_Y[] = "user_curve_high_y";
inline constexpr char DMD_USER_CURVE_WHITE_X[] = "user_curve_white_x";
inline constexpr char DMD_USER_CURVE_WHITE_Y[] = "user_curve_white_y";
// Set to "FULL" when the mapper swaps a recorded frame guide for the whole image.
inline constexpr char DMD_FRAME_GUIDE_NAME[] = "frame_guide_name";
inline constexpr char DMD_ZUDUZOR[] = "zuduzor";
inline constexpr char DMD_FLUT_CONTROL[] = "flut_control";
inline constexpr char DMD_FLIP_HORIZONTAL[] = "flip_horizontal";
inline constexpr char DMD_FLIP_VERTICAL[] = "flip_vertical";
inline constexpr char DMD_SHADOW[] = "shadow";
inline constexpr char DMD_LINKED_CAMERA_SETUP[] = "linked_camera_setup";
inline constexpr char DMD_RECORD_FRAMERATE[] = "record_framerate";
// Name and id are written together from the sensor code; a code the mapper does not list adds
// neither.
inline constexpr char DMD_SENSOR_NAME[] = "sensor_name";
inline constexpr char DMD_SENSOR_ID[] = "sensor_id";
// Kelvin and tint are stored after the conversion of old white balance values, so they can differ
// from what was recorded.
inline constexpr char DMD_WHITE_BALANCE_KELVIN[] = "white_balance_kelvin";
inline constexpr char DMD_WHITE_BALANCE_TINT[] = "white_balance_tint";
// Goes with the ISO key: when the mapper has to work out the ISO, this holds the exposure left
// over.
inline constexpr char DMD_EXPOSURE_COMPENSATION[] = "exposure_compensation";
inline constexpr char DMD_ISO[] = "iso";
// Each colour gain already includes the overall digital gain: a red gain of 1.5 with a digital
// gain of 2 is stored as 3.
inline constexpr char DMD_DIGITAL_GAIN_RED[] = "digital_gain_red";
inline constexpr char DMD_DIGITAL_GAIN_GREEN[] = "digital_gain_green";
inline constexpr char DMD_DIGITAL_GAIN_BLUE[] = "digital_gain_blue";
// The mapper's aspect step writes 2.0 for anamorphic images and 1.0 for others.
inline constexpr char DMD_PIXEL_ASPECT_RATIO[] = "pixel_aspect_ratio";
inline constexpr char DMD_CLIP_ASPECT_RATIO[] = "clip_aspect_ratio";
// Numerator and denominator are floats and need not be whole: 16 and 9 for one group of sizes,
// 2.33 and 1 for another.
inline constexpr char DMD_CLIP_ASPECT_RATIO_NUMERATOR[] = "clip_aspect_ratio_numerator";
inline constexpr char DMD_CLIP_ASPECT_RATIO_DENOMINATOR[] = "clip_aspect_ratio_denominator";
// Guide positions are fractions of the image width or height less one pixel; guide widths and
// heights are fractions of the full size.
inline constexpr char DMD_FRAME_GUIDE_TOPLEFT_X[] = "frame_guide_topleft_x";
inline constexpr char DMD_FRAME_GUIDE_TOPLEFT_Y[] = "frame_guide_topleft_y";
inline constexpr char DMD_FRAME_GUIDE_WIDTH[] = "frame_guide_width";
inline constexpr char DMD_FRAME_GUIDE_HEIGHT[] = "frame_guide_height";
// Taken from bit 0 of the clip's guide flags; the action guide uses bit 1 and the title guide bit
// 2.
inline constexpr char DMD_FRAME_GUIDE_ENABLED[] = "frame_guide_enabled";
inline constexpr char DMD_USER_ACTION_GUIDE_TOPLEFT_X[] = "user_action_guide_topleft_x";
inline constexpr char DMD_USER_ACTION_GUIDE_TOPLEFT_Y[] = "user_action_guide_topleft_y";
inline constexpr char DMD_USER_ACTION_GUIDE_WIDTH[] = "user_action_guide_width";
inline constexpr char DMD_USER_ACTION_GUIDE_HEIGHT[] = "user_action_guide_height";
inline constexpr char DMD_USER_ACTION_GUIDE_ENABLED[] = "user_action_guide_enabled";
inline constexpr char DMD_USER_TITLE_GUIDE_TOPLEFT_X[] = "user_title_guide_topleft_x";
inline constexpr char DMD_USER_TITLE_GUIDE_TOPLEFT_Y[] = "user_title_guide_topleft_y";
inline constexpr char DMD_USER_TITLE_GUIDE_WIDTH[] = "user_title_guide_width";
inline constexpr char DMD_USER_TITLE_GUIDE_HEIGHT[] = "user_title_guide_height";
inline constexpr char DMD_USER_TITLE_GUIDE_ENABLED[] = "user_title_guide_enabled";
// Falls back to the linked camera setup when no stereo setup was given.
inline constexpr char DMD_STEREO_SETUP[] = "stereo_setup";

}  // namespace DUROVAV
