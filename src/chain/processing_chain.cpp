// Construction and teardown of the processing chain.

#include "chain/processing_chain.h"

#include "chain/difference_monitor.h"
#include "dsp/agc/agc.h"
#include "dsp/agc/bass_agc.h"
#include "dsp/agc/bass_boost.h"
#include "dsp/agc/bass_protection.h"
#include "dsp/agc/bs412_stage.h"
#include "dsp/agc/de_esser.h"
#include "dsp/agc/singleband.h"
#include "dsp/clipper/clip.h"
#include "dsp/dynamics/band_dynamics.h"
#include "dsp/dynamics/multiband_engine.h"
#include "dsp/fft/emphasis_filter.h"
#include "dsp/fft/equalizers.h"
#include "dsp/fft/fft_band_filter.h"
#include "dsp/fft/phase_rotator.h"
#include "dsp/fft/spectral_multiband.h"
#include "dsp/fft/spectral_stereo.h"
#include "dsp/fft/time_domain_filters.h"
#include "dsp/fft/true_bass.h"
#include "dsp/output/fc_stage.h"
#include "dsp/output/output_peak_limiter.h"
#include "dsp/repair/declipper.h"
#include "dsp/repair/delossifier.h"
#include "dsp/repair/fm_hiss_remover.h"
#include "dsp/repair/noise_gate.h"
#include "dsp/repair/pnr_denoiser.h"
#include "dsp/repair/spectral_hole_filler.h"
#include "settings/settings_block.h"
#include "fm/mpx_encoder.h"
#include "platform/fft.h"
#include "platform/threads.h"

namespace kalvora {

namespace {

template <class T>
void destroy(T*& object) {
  delete object;
  object = nullptr;
}

}  // namespace

ProcessingChain::ProcessingChain(const ThreadAffinitySetting* affinity_settings, SettingsBlock* settings_block)
    : settings(settings_block) {
  create_workspaces();
  workspace = alloc_filled_floats(kSequenceWorkspaceFloats, 0.0f);
  shared_area = alloc_filled_floats(kSharedAreaFloats, 0.0f);
  for (int32_t i = 0; i < kChainThreadCount; ++i) affinity_masks[i] = affinity_mask_from_setting(affinity_settings[i]);
  for (int32_t w = 1; w < kChainThreadCount; ++w) {
    for (int32_t& time : fault_times[w]) time = clock_ms();
    create_worker(w, affinity_masks[w]);
  }
  affinity_applied[0] = affinity_masks[0] != -1;
  if (affinity_applied[0]) set_current_thread_affinity(affinity_bits(affinity_masks[0]));
  build_stages();
}

ProcessingChain::~ProcessingChain() {
  exiting.store(1);
  for (int32_t w = 1; w < kChainThreadCount; ++w) worker_slots[w].start_event.set();
  for (int32_t w = 1; w < kChainThreadCount; ++w) {
    if (!worker_slots[w].skip_wait.load()) worker_slots[w].done_event.wait();
  }
  for (int32_t w = 1; w < kChainThreadCount; ++w) {
    if (worker_slots[w].thread.joinable()) worker_slots[w].thread.join();
  }
  destroy_stages();
  free_stage_workspace(chain_workspace);
  free_stage_workspace(second_workspace);
  for (StageWorkspace& thread_workspace : thread_workspaces) free_stage_workspace(thread_workspace);
  free_aligned_64(workspace);
  free_aligned_64(shared_area);
  workspace = shared_area = nullptr;
}

void ProcessingChain::create_workspaces() {
  chain_workspace = make_stage_workspace(true);
  second_workspace = make_stage_workspace(false);
  for (StageWorkspace& thread_workspace : thread_workspaces) thread_workspace = make_stage_workspace(true);
}

void ProcessingChain::build_stages() {
  SettingsBlock& s = *settings;
  diff_monitor = new DifferenceMonitor();
  pnr = new PnrDenoiser(thread_workspaces, &s.pnr);
  declipper = new Declipper(thread_workspaces, &s.declipper, worker_slots, kJobDeclip);
  declipper_wrapper = new DeclipperWrapper(chain_workspace);
  dequantizer = new Declipper(thread_workspaces, &s.dequantizer, worker_slots, kJobDequantize);
  dequantizer_wrapper = new DeclipperWrapper(chain_workspace);
  delossifier = new Delossifier(chain_workspace, &s.delossifier);
  dl_hole_filler = new SpectralHoleFiller(thread_workspaces, &s.spectral_hole_filler, worker_slots, kJobHoleFill);
  ii_iir = new IirStage(&s.output_filter);
  biyf_iir = new IirStage(&s.output_filter);
  ii_impulse = new ImpulseResponseStereo(chain_workspace, &s.phase_rotator);
  fm_hiss_remover = new FmHissRemover(chain_workspace, shared_area, &s.fm_hiss);
  noise_gate = new NoiseGate(chain_workspace, shared_area, &s.noise_gates[0]);
  fft_filter = new FftFilter(chain_workspace, &s.phase_rotator);
  // The filter works on the second output-filter record; the sequence reads
  // the settings from the first.
  main_lowpass = new FftBandFilter(chain_workspace, 0, shared_area, &s.output_filter.filters[1], 0);
  lowpass_settings = &s.output_filter.filters[0];
  st_processor = new SpectralStereoProcessor(chain_workspace, shared_area, &s.spectral_stereo[0]);
  st_processor_b = new SpectralStereoProcessor(chain_workspace, shared_area, &s.spectral_stereo[1]);
  st_band_stage = new StereoBandStage(chain_workspace, shared_area, &s.spectral_stereo[1]);
  sd_stage = new FftStereoStage(chain_workspace, &s.stereo_delay);
  channel_delay = new ChannelDelay(&s.channel_delay);
  nd_engine = new MultibandEngine(thread_workspaces, 1, &s.razediz_uvazaduv2, worker_slots, 20);
  agc = new Agc(chain_workspace, shared_area, &s.pre_compressor);
  bass_agc = new BassAgc(chain_workspace, shared_area, &s.pre_compressor_bass);
  phase_equalizer = new PhaseEqualizer(thread_workspaces, &s.phase_equalizer);
  agc_comp_a = new BandDynamicsA(chain_workspace, &s.post_agc_core);
  agc_comp_b = new BandDynamicsB(thread_workspaces, &s.post_agc_core);
  equalizer = new FftEqualizer(thread_workspaces, &s.equalizer);
  true_bass = new TrueBass(thread_workspaces, &s.duro_zizi);
  highs_hole_filler = new SpectralHoleFiller(thread_workspaces, &s.vuriviza_vuzer, worker_slots, kJobHighsFill);
  highs_noise_gate = new NoiseGate(chain_workspace, shared_area, &s.noise_gates[1]);
  spectral_multiband = new SpectralMultiband(chain_workspace, shared_area, &s.multiband_compressor);
  mb3_engine = new MultibandEngine(thread_workspaces, 0, &s.multiband3, worker_slots, 30);
  mb3b_engine = new MultibandEngine(thread_workspaces, 0, &s.multiband5, worker_slots, 60);
  bass_boost = new BassBoost(chain_workspace, shared_area, &s.bass_boost);
  output_band_filter = new FftBandFilter(chain_workspace, 0, shared_area, nullptr, 0);
  bs412 = new Bs412Stage(chain_workspace, shared_area, &s.bs412);
  sb1_loudness = new SinglebandLoudnessStage(chain_workspace, &s.singleband_rms);
  sb1_compressor = new SinglebandCompressor(&s.singleband_compressor);
  sb2_processor = new BandDynamicsA(chain_workspace, &s.singleband2_core);
  post_band_b = new BandDynamicsB(thread_workspaces, &s.singleband2_core);
  multipath_stereo = new SpectralStereoProcessor(chain_workspace, shared_area, &s.spectral_stereo[2]);
  bass_protection = new BassProtection(chain_workspace, shared_area, &s.bass_protection);
  emphasis_a = new EmphasisFilter(chain_workspace, 1, shared_area, &s.fm_pre_emphasis);
  emphasis_c = new EmphasisFilter(chain_workspace, 0, shared_area, &s.emphasis_slot_2);
  emphasis_e = new EmphasisFilter(chain_workspace, 0, shared_area, &s.emphasis_slot_2);
  pass_emphasis_curve = new EqCurveSlot();
  pass_emphasis_curve->clear();
  emphasis_f = new EmphasisFilter(chain_workspace, 1, shared_area, pass_emphasis_curve);
  emphasis_g = new EmphasisFilter(chain_workspace, 0, shared_area, pass_emphasis_curve);
  de_esser = new DeEsser(chain_workspace, shared_area, &s.deesser_limit);
  preemphasis_de_esser = new PreemphasisDeEsser(chain_workspace, &s.deesser_limit);
  fc_stage = new FcStage(&s.final_limiter);
  clip = new Clip(thread_workspaces, &s.clipper, worker_slots, kJobClipChannel);
  output_limiter[0] = new OutputPeakLimiter(chain_workspace, &s.clipper);
  output_limiter[1] = new OutputPeakLimiter(chain_workspace, &s.clipper);
  ms_limiter = new OutputPeakLimiter(chain_workspace, &s.clipper);
  limiter_band_filter = new FftBandFilter(chain_workspace, -14, shared_area, nullptr, 0);
  mpx_encoder = new MpxEncoder(chain_workspace, second_workspace);
  cl_stereo_settings = new SpectralStereoSettings(1);
  cl_stereo_settings->initialised = 1;
  cl_stereo_settings->reset_defaults();
  cl_stereo_processor = new SpectralStereoProcessor(chain_workspace, shared_area, cl_stereo_settings);
  mb3_link = new MultibandLink();

  route_job<&Declipper::run_channel_job>(kJobDeclip, declipper);
  route_job<&Declipper::run_channel_job>(kJobDequantize, dequantizer);
  route_job<&MultibandEngine::split_channel_into_bands>(kJobNdSplit, nd_engine);
  route_job<&MultibandEngine::compute_channel_band_gains>(kJobNdGains, nd_engine);
  route_job<&MultibandEngine::split_channel_into_bands>(kJobMb3Split, mb3_engine);
  route_job<&MultibandEngine::compute_channel_band_gains>(kJobMb3Gains, mb3_engine);
  route_job<&MultibandEngine::split_channel_into_bands>(kJobMb3bSplit, mb3b_engine);
  route_job<&MultibandEngine::compute_channel_band_gains>(kJobMb3bGains, mb3b_engine);
  route_job<&Clip::run_channel_job>(kJobClipChannel, clip);
  route_job<&Clip::run_stereo_stage_job>(kJobClipStereo, clip);
  route_job<&SpectralHoleFiller::process_channel>(kJobHighsFill, highs_hole_filler);
  route_job<&SpectralHoleFiller::process_channel>(kJobHoleFill, dl_hole_filler);
}

void ProcessingChain::destroy_stages() {
  destroy(diff_monitor);
  destroy(pnr);
  destroy(declipper);
  destroy(declipper_wrapper);
  destroy(dequantizer);
  destroy(dequantizer_wrapper);
  destroy(delossifier);
  destroy(dl_hole_filler);
  destroy(ii_iir);
  destroy(biyf_iir);
  destroy(ii_impulse);
  destroy(fm_hiss_remover);
  destroy(noise_gate);
  destroy(fft_filter);
  destroy(main_lowpass);
  destroy(st_processor);
  destroy(st_processor_b);
  destroy(st_band_stage);
  destroy(sd_stage);
  destroy(channel_delay);
  destroy(nd_engine);
  destroy(agc);
  destroy(bass_agc);
  destroy(phase_equalizer);
  destroy(agc_comp_a);
  destroy(agc_comp_b);
  destroy(equalizer);
  destroy(true_bass);
  destroy(highs_hole_filler);
  destroy(highs_noise_gate);
  destroy(spectral_multiband);
  destroy(mb3_engine);
  destroy(mb3b_engine);
  destroy(bass_boost);
  destroy(output_band_filter);
  destroy(bs412);
  destroy(sb1_loudness);
  destroy(sb1_compressor);
  destroy(sb2_processor);
  destroy(post_band_b);
  destroy(multipath_stereo);
  destroy(bass_protection);
  destroy(emphasis_a);
  destroy(emphasis_c);
  destroy(emphasis_e);
  destroy(pass_emphasis_curve);
  destroy(emphasis_f);
  destroy(emphasis_g);
  destroy(de_esser);
  destroy(preemphasis_de_esser);
  destroy(fc_stage);
  destroy(clip);
  destroy(output_limiter[0]);
  destroy(output_limiter[1]);
  destroy(ms_limiter);
  destroy(limiter_band_filter);
  destroy(mpx_encoder);
  destroy(cl_stereo_settings);
  destroy(cl_stereo_processor);
  destroy(mb3_link);
  lowpass_settings = nullptr;
}

void ProcessingChain::set_status(const char* label, uint8_t order_flag) {
  if (status_slot_) *status_slot_ = label;
  if (status_trace && status_trace->count < StatusTrace::kCapacity) {
    status_trace->labels[status_trace->count] = label;
    status_trace->order_flags[status_trace->count] = order_flag;
    ++status_trace->count;
  }
}

void ProcessingChain::reset_dynamics_state() {
  sb1_compressor->reset_gains();
  spectral_multiband->reset_dynamics_state();
  noise_gate->reset_dynamics_state();
}

}  // namespace kalvora
