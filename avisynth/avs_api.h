// The part of AviSynth+'s C interface the plugin calls, found at run time in
// the AviSynth+ library that loaded it rather than linked: the plugin then
// imports nothing of AviSynth+, loads into builds made by any compiler, and
// on 32-bit Windows calls the undecorated __stdcall names AviSynth.dll
// exports.
#pragma once

#include <string>

#define AVSC_NO_DECLSPEC
#define EXTERNAL_AVS_C_API_LOADER
#include <avisynth_c.h>

struct AvsApi {
    avs_add_function_func avs_add_function;
    avs_new_c_filter_func avs_new_c_filter;
    avs_set_to_clip_func avs_set_to_clip;
    avs_take_clip_func avs_take_clip;
    avs_release_clip_func avs_release_clip;
    avs_get_video_info_func avs_get_video_info;
    avs_get_frame_func avs_get_frame;
    avs_clip_get_error_func avs_clip_get_error;
    avs_release_video_frame_func avs_release_video_frame;
    avs_new_video_frame_p_func avs_new_video_frame_p;
    avs_get_pitch_p_func avs_get_pitch_p;
    avs_get_read_ptr_p_func avs_get_read_ptr_p;
    avs_get_write_ptr_p_func avs_get_write_ptr_p;
    avs_save_string_func avs_save_string;
    avs_invoke_func avs_invoke;
    avs_release_value_func avs_release_value;
    avs_check_version_func avs_check_version;
    avs_bits_per_component_func avs_bits_per_component;
    avs_is_y_func avs_is_y;
    avs_is_yuva_func avs_is_yuva;
    avs_is_planar_rgb_func avs_is_planar_rgb;
    avs_is_planar_rgba_func avs_is_planar_rgba;
    avs_get_plane_width_subsampling_func avs_get_plane_width_subsampling;
    avs_get_plane_height_subsampling_func avs_get_plane_height_subsampling;
    avs_get_frame_props_ro_func avs_get_frame_props_ro;
    avs_prop_get_int_func avs_prop_get_int;
};

// The functions, or null when the library that loaded the plugin is not
// found or lacks one of them (an AviSynth+ older than frame properties).
// The library is found whether the host linked it, loaded it global or
// loaded it local. Looked up once; safe from any thread.
const AvsApi* LoadAvsApi();

// Why LoadAvsApi gave null, naming the function that was missing; empty
// when it did not.
const std::string& AvsApiFailure();

// AviSynth+'s avs_add_function even when LoadAvsApi gave null because
// another function was missing; null when it too was not found.
avs_add_function_func FoundAvsAddFunction();
