// Construction and teardown of the processing chain.

#include "chain/processing_chain.h"

#include <cmath>
#include <new>

#include "chain/difference_monitor.h"
#include "chain/main_half.h"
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
#include "dsp/fft/fft_stereo_stage.h"
#include "dsp/fft/spectral_stereo_processor.h"
#include "dsp/fft/stereo_band_stage.h"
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
#include "fm/mpx_encoder.h"
#include "platform/fft.h"
#include "platform/threads.h"
#include "settings/settings_block.h"
#include "stage/block_layout.h"

namespace kalvora {

namespace {

// Multiband engine kinds.
constexpr uint8_t kMultibandCompressorKind = 0;
// Of the three multiband engines built here, nd_engine takes this kind, while mb3_engine and
// mb3b_engine take kind 0.
constexpr uint8_t kRazedizUvazaduvKind = 1;
// A multiband engine's split jobs are its job base + 1 and + 2.
constexpr int32_t kNdJobBase = kJobNdSplit - 1;
// The base is derived from the split job, so base + 1 gives kJobMb3Split back. The assertion below
// ties the finish job to base + 3, so moving either end of the group alone stops the build.
constexpr int32_t kMb3JobBase = kJobMb3Split - 1;
constexpr int32_t kMb3bJobBase = kJobMb3bSplit - 1;
// A multiband engine's jobs are its base + 1, + 2 and + 3.
static_assert(kNdJobBase + 3 == kJobNdFinish && kMb3JobBase + 3 == kJobMb3Finish && kMb3bJobBase + 3 == kJobMb3bFinish);

// The hole fillers' channels on the chain's workers (jobs 70 and 71).
void run_hole_filler_split(SpectralHoleFiller* filler, int32_t channel_count) {
  // The job number comes from the filler itself, so one function serves both hole fillers. The
  // lambda calls the same process_channel that route_worker_jobs() ties to those jobs, so a
  // channel gets the same processing by either route.
  run_split_channels(filler->split_jobs, filler->job, channel_count, filler->use_workers,
                     [filler](int32_t c) { filler->process_channel(c); });
}
// Emphasis filter directions.
constexpr int32_t kDeemphasise = 0;
// emphasis_a and emphasis_f are built with this direction; emphasis_c, emphasis_e and emphasis_g
// take the opposite one.
constexpr int32_t kEmphasise = 1;
// Frame buffers of the band filters: 2^|n| points; a negative value leaves
// out the band-split buffers (0: the filter's default size).
constexpr int32_t kDefaultFrameOrder = 0;
// The magnitude gives 2^14 = 16384 points, and the minus sign leaves out the band-split buffers.
constexpr int32_t kLimiterFrameOrder = -14;
// Mode word of the stereo settings of the AM mono pass.
constexpr int32_t kAmMonoStereoMode = 1;

}  // namespace

// The workspaces made here are plain values that the destructor has to free by name, so a
// workspace added to this list needs a matching call there.
ProcessingChain::Buffers::Buffers()
    : chain_workspace(make_stage_workspace(true)),
      second_workspace(make_stage_workspace(false)),
      sequence_workspace(alloc_filled_floats(kSequenceWorkspaceFloats, 0.0f)),
      shared_area(alloc_filled_floats(kSharedAreaFloats, 0.0f)),
      input_noise(alloc_filled_floats(kPlaneStride, 0.0f)),
      zero_plane(alloc_filled_floats(kPlaneStride, 0.0f)) {
  // Array elements are filled in the body, with the same argument as chain_workspace. Stages that
  // split their channels are handed this whole array, the others just chain_workspace.
  for (StageWorkspace& thread_workspace : thread_workspaces) thread_workspace = make_stage_workspace(true);
}

// Stages keep working in these workspaces, so the buffers must be released after the stages and
// after the workers have stopped.
ProcessingChain::Buffers::~Buffers() {
  free_stage_workspace(chain_workspace);
  free_stage_workspace(second_workspace);
  for (StageWorkspace& thread_workspace : thread_workspaces) free_stage_workspace(thread_workspace);
}

// Runs in a fixed order: affinity, stages, job routes, workers. The initialiser list reads
// buffers_, so that member must be declared ahead of workspace and shared_area. The settings block
// is kept by pointer and the stages get addresses inside it, so it must stay in place for as long
// as the chain lives; affinity_settings needs kChainThreadCount entries and is read only during
// construction.
ProcessingChain::ProcessingChain(const ThreadAffinitySetting* affinity_settings, SettingsBlock* settings_block)
    : workspace(buffers_.sequence_workspace.get()), shared_area(buffers_.shared_area.get()), settings(settings_block) {
  // Slot 0 belongs to the thread that runs this constructor, slots 1 and up to the workers started
  // below.
  for (int32_t i = 0; i < kChainThreadCount; ++i) affinity_masks[i] = affinity_mask_from_setting(affinity_settings[i]);
  // A mask of -1 means no affinity was asked for, and the calling thread is then left as it is.
  // Any other value is applied to the caller at once, so the chain changes the thread that
  // constructs it.
  affinity_applied[0] = affinity_masks[0] != -1;
  if (affinity_applied[0]) set_current_thread_affinity(affinity_bits(affinity_masks[0]));
  // The stages are built before the workers start: memory that runs out
  // while they are built leaves no thread behind.
  diff_monitor = std::make_unique<DifferenceMonitor>();
  // The repair stages come first because build_filter_stages() also finishes the setup of
  // repair.dl_hole_filler and would otherwise go through an empty pointer.
  build_repair_stages();
  build_filter_stages();
  build_dynamics_stages();
  build_clipper_stages();
  build_output_stages();
  // Routing takes the raw addresses of finished stages, so it has to follow all the build calls,
  // and it precedes the workers so that no thread starts with its jobs unrouted.
  route_worker_jobs();
  // A worker that got no memory for its scratch ends the construction; one
  // the system could not start is only missed (its channel runs here).
  bool workers_ready = true;
  // The destructor does not run for an object whose constructor throws, so both failure paths
  // below stop the workers by hand. Otherwise threads already started would go on using stages and
  // buffers that are being destroyed.
  try {
    // Counting starts at 1 because the calling thread itself is number 0.
    for (int32_t w = 1; w < kChainThreadCount; ++w) {
      // The times start at the current clock, set before the worker exists, so it never sees them
      // unset.
      for (int32_t& time : fault_times[w]) time = clock_ms();
      // create_worker() stands on the left of && so that it is called for each worker even after a
      // failure. If worker 1 reports false, worker 2 is still created, and workers_ready stays
      // false to the end of the loop.
      workers_ready = create_worker(w, affinity_masks[w]) && workers_ready;
    }
  } catch (...) {
    // A thread's own record could not be allocated.
    stop_workers();
    // Passes the original exception on once the threads are gone; the members are then destroyed
    // as the constructor unwinds.
    throw;
  }
  // Covers the failure that create_worker() reports by its return value instead of by an
  // exception; the caller sees it as std::bad_alloc.
  if (!workers_ready) {
    stop_workers();
    throw std::bad_alloc();
  }
}

// The destructor body runs before any member is destroyed, so the workers are stopped while the
// stages and workspaces they point to still exist.
ProcessingChain::~ProcessingChain() { stop_workers(); }

// Each settings record is passed by address, so a stage stays tied to its place in the block. A
// stage learns its job number through constructor arguments, a use_split_jobs() call or direct
// field assignment, and that number must match the one in route_worker_jobs().
void ProcessingChain::build_repair_stages() {
  SettingsBlock& s = *settings;
  const StageWorkspace* threads = buffers_.thread_workspaces;
  const StageWorkspace& main = buffers_.chain_workspace;
  repair.pnr = std::make_unique<PnrDenoiser>(threads, &s.pnr);
  // The declipper and the dequantizer are two objects of the same class, told apart by their
  // settings record and job number. They must not share a number, since a route names one object.
  repair.declipper = std::make_unique<Declipper>(threads, &s.declipper, &split_jobs, kJobDeclip);
  repair.declipper_wrapper = std::make_unique<DeclipperWrapper>(main);
  repair.dequantizer = std::make_unique<Declipper>(threads, &s.dequantizer, &split_jobs, kJobDequantize);
  repair.dequantizer_wrapper = std::make_unique<DeclipperWrapper>(main);
  repair.delossifier = std::make_unique<Delossifier>(main, &s.delossifier);
  repair.delossifier->use_split_jobs(&split_jobs, kJobDelossify, threads);
  // This filler is not complete yet: its split_runner is set in build_filter_stages().
  repair.dl_hole_filler =
      std::make_unique<SpectralHoleFiller>(threads, &s.spectral_hole_filler, &split_jobs, kJobHoleFill);
  // The same shared_area block is handed to many stages here and in the other build functions.
  // None of them owns it, so what one stage writes there is visible to the rest.
  repair.fm_hiss_remover = std::make_unique<FmHissRemover>(main, shared_area, &s.fm_hiss);
  repair.noise_gate = std::make_unique<NoiseGate>(main, &s.noise_gates[0]);
  // The noise gate does not use the chain's split_jobs but an object of its own over the same
  // worker_slots. The gate gets a bare pointer to it, so the object must live as long as the gate
  // does.
  repair.noise_gate_jobs = std::make_unique<WorkerSplitJobs>(worker_slots);
  repair.noise_gate->split_jobs = repair.noise_gate_jobs.get();
  repair.noise_gate->job = kJobNoiseGate;
}

void ProcessingChain::build_filter_stages() {
  SettingsBlock& s = *settings;
  const StageWorkspace* threads = buffers_.thread_workspaces;
  const StageWorkspace& main = buffers_.chain_workspace;
  // Both IIR stages read the same output_filter record, so a change of settings reaches both. They
  // differ in job number and in windowed_input.
  filters.ii_iir = std::make_unique<IirStage>(&s.output_filter);
  filters.biyf_iir = std::make_unique<IirStage>(&s.output_filter);
  filters.ii_iir->split_jobs = &split_jobs;
  filters.ii_iir->job = kJobInputHighpass;
  filters.biyf_iir->split_jobs = &split_jobs;
  filters.biyf_iir->job = kJobBassHighpass;
  filters.biyf_iir->windowed_input = false;  // the enhancer's added bass
  filters.ii_impulse = std::make_unique<ImpulseResponseStereo>(main, &s.low_latency);
  filters.fft_filter = std::make_unique<FftFilter>(main, &s.phase_rotator);
  // The filter works on the second output-filter record; the sequence reads
  // the settings from the first.
  filters.main_lowpass =
      std::make_unique<FftBandFilter>(main, kDefaultFrameOrder, shared_area, &s.output_filter.filters[1]);
  filters.lowpass_settings = &s.output_filter.filters[0];
  filters.main_lowpass->use_split_jobs(&split_jobs, kJobMainLowpass, threads);
  // Unlike main_lowpass, this filter is built without a settings record.
  filters.output_band_filter = std::make_unique<FftBandFilter>(main, kDefaultFrameOrder, shared_area, nullptr);
  filters.output_band_filter->use_split_jobs(&split_jobs, kJobOutputLowpass, threads);
  // The spectral stereo processors built in this function take entries 0, 1 and 2 of
  // spectral_stereo, each with its own job. A fourth one, in build_output_stages(), uses a record
  // outside the settings block.
  filters.st_processor = std::make_unique<SpectralStereoProcessor>(main, &s.spectral_stereo[0]);
  filters.st_processor_b = std::make_unique<SpectralStereoProcessor>(main, &s.spectral_stereo[1]);
  filters.st_processor->use_split_jobs(&split_jobs, kJobStereoImage, threads);
  filters.st_processor_b->use_split_jobs(&split_jobs, kJobStereoImageB, threads);
  filters.st_band_stage = std::make_unique<StereoBandStage>(main, &s.stereo_boost_reverb_protection);
  filters.st_band_stage->use_split_jobs(&split_jobs, kJobStereoBands, threads);
  filters.sd_stage = std::make_unique<FftStereoStage>(main, &s.stereo_delay);
  filters.sd_stage->use_split_jobs(&split_jobs, kJobStereoDelay, threads);
  filters.channel_delay = std::make_unique<ChannelDelay>(&s.channel_delay);
  filters.multipath_stereo = std::make_unique<SpectralStereoProcessor>(main, &s.spectral_stereo[2]);
  filters.multipath_stereo->use_split_jobs(&split_jobs, kJobMultipathStereo, threads);
  filters.phase_equalizer = std::make_unique<PhaseEqualizer>(threads, &s.phase_equalizer);
  // The split is set on the inner stage, not on the equalizer around it, and the route for this
  // job points to the same inner object.
  filters.phase_equalizer->stage->split_jobs = &split_jobs;
  filters.phase_equalizer->stage->job = kJobPhaseEqualizer;
  filters.equalizer = std::make_unique<FftEqualizer>(threads, &s.equalizer);
  filters.true_bass = std::make_unique<TrueBass>(threads, &s.duro_zizi);
  // The two processors need separate jobs because each route leads to one object: k = 0 takes
  // kJobTrueBass0 and k = 1 takes kJobTrueBass1.
  for (int32_t k = 0; k < 2; ++k) {
    filters.true_bass->processors[k].split_jobs = &split_jobs;
    filters.true_bass->processors[k].job = k == 0 ? kJobTrueBass0 : kJobTrueBass1;
  }
  filters.highs_hole_filler =
      std::make_unique<SpectralHoleFiller>(threads, &s.vuriviza_vuzer, &split_jobs, kJobHighsFill);
  // Both hole fillers get the runner here, including the one built earlier with the repair stages.
  repair.dl_hole_filler->split_runner = &run_hole_filler_split;
  filters.highs_hole_filler->split_runner = &run_hole_filler_split;
  filters.highs_noise_gate = std::make_unique<NoiseGate>(main, &s.noise_gates[1]);
  // A second split object, separate from that of the first noise gate, so the two gates share
  // worker_slots but not their split object.
  filters.highs_noise_gate_jobs = std::make_unique<WorkerSplitJobs>(worker_slots);
  filters.highs_noise_gate->split_jobs = filters.highs_noise_gate_jobs.get();
  filters.highs_noise_gate->job = kJobHighsNoiseGate;
  filters.emphasis_a = std::make_unique<EmphasisFilter>(main, kEmphasise, shared_area, &s.fm_pre_emphasis);
  // emphasis_c and emphasis_e have the same direction and settings record, yet are separate
  // objects.
  filters.emphasis_c = std::make_unique<EmphasisFilter>(main, kDeemphasise, shared_area, &s.emphasis_slot_2);
  filters.emphasis_e = std::make_unique<EmphasisFilter>(main, kDeemphasise, shared_area, &s.emphasis_slot_2);
  // This curve belongs to the chain rather than to the settings block. It is cleared before
  // emphasis_f and emphasis_g receive its address, and since one emphasises and the other
  // de-emphasises with the same slot, a change to the curve affects both.
  filters.pass_emphasis_curve = std::make_unique<EqCurveSlot>();
  filters.pass_emphasis_curve->clear();
  filters.emphasis_f =
      std::make_unique<EmphasisFilter>(main, kEmphasise, shared_area, filters.pass_emphasis_curve.get());
  filters.emphasis_g =
      std::make_unique<EmphasisFilter>(main, kDeemphasise, shared_area, filters.pass_emphasis_curve.get());
}

void ProcessingChain::build_dynamics_stages() {
  SettingsBlock& s = *settings;
  const StageWorkspace* threads = buffers_.thread_workspaces;
  const StageWorkspace& main = buffers_.chain_workspace;
  // The engine receives the base, not a job number: its split job is kNdJobBase + 1 and its finish
  // job kNdJobBase + 3, and these must be the numbers routed to it.
  dynamics.nd_engine =
      std::make_unique<MultibandEngine>(threads, kRazedizUvazaduvKind, &s.razediz_uvazaduv2, &split_jobs, kNdJobBase);
  dynamics.agc = std::make_unique<Agc>(main, shared_area, &s.pre_compressor);
  dynamics.agc->use_split_jobs(&split_jobs, kJobAgc, threads);
  // The side-chain filter inside the AGC is split on its own, with a job number different from
  // that of the AGC that owns it.
  dynamics.agc->sidechain_filter->use_split_jobs(&split_jobs, kJobAgcSidechain, threads);
  dynamics.bass_agc = std::make_unique<BassAgc>(main, shared_area, &s.pre_compressor_bass);
  dynamics.agc_comp_a = std::make_unique<BandDynamicsA>(main, &s.post_agc_detector);
  dynamics.agc_comp_a->use_split_jobs(&split_jobs, kJobPostAgcCompressor, threads);
  dynamics.agc_comp_b = std::make_unique<BandDynamicsB>(threads, &s.post_agc_envelope);
  // No workspaces are passed here because this class already got the thread array in its
  // constructor; BandDynamicsA is built with the chain workspace and receives the array in this
  // call.
  dynamics.agc_comp_b->use_split_jobs(&split_jobs, kJobPostAgcBandB);
  dynamics.spectral_multiband = std::make_unique<SpectralMultiband>(main, &s.multiband_compressor);
  dynamics.mb3_engine =
      std::make_unique<MultibandEngine>(threads, kMultibandCompressorKind, &s.multiband3, &split_jobs, kMb3JobBase);
  dynamics.mb3b_engine =
      std::make_unique<MultibandEngine>(threads, kMultibandCompressorKind, &s.multiband5, &split_jobs, kMb3bJobBase);
  dynamics.mb3_link = std::make_unique<MultibandLink>();
  dynamics.bass_boost = std::make_unique<BassBoost>(main, shared_area, &s.bass_boost);
  dynamics.bass_boost->use_split_jobs(&split_jobs, kJobBassBoost, threads);
  dynamics.bs412 = std::make_unique<Bs412Stage>(main, shared_area, &s.bs412);
  dynamics.sb1_loudness = std::make_unique<SinglebandLoudnessStage>(main, &s.singleband_rms);
  dynamics.sb1_compressor = std::make_unique<SinglebandCompressor>(&s.singleband_compressor);
  // The second single-band pair is wired like the post-AGC pair above, a BandDynamicsA followed by
  // a BandDynamicsB, with separate settings and jobs.
  dynamics.sb2_processor = std::make_unique<BandDynamicsA>(main, &s.singleband2_detector);
  dynamics.sb2_processor->use_split_jobs(&split_jobs, kJobSingleband2, threads);
  dynamics.post_band_b = std::make_unique<BandDynamicsB>(threads, &s.singleband2_envelope);
  dynamics.post_band_b->use_split_jobs(&split_jobs, kJobSingleband2B);
  dynamics.bass_protection = std::make_unique<BassProtection>(main, shared_area, &s.bass_protection);
  dynamics.bass_protection->use_split_jobs(&split_jobs, kJobBassProtection, threads);
  dynamics.de_esser = std::make_unique<DeEsser>(main, shared_area, &s.deesser_limit);
  dynamics.preemphasis_de_esser = std::make_unique<PreemphasisDeEsser>(main, &s.deesser_slope);
}

void ProcessingChain::build_clipper_stages() {
  SettingsBlock& s = *settings;
  const StageWorkspace& main = buffers_.chain_workspace;
  clipper.clip = std::make_unique<Clip>(buffers_.thread_workspaces, &s.clipper, &split_jobs, kJobClipChannel);
  clipper.fc_stage = std::make_unique<FcStage>(&s.final_limiter);
  // All these limiters, and ms_limiter below, read the same clipper settings that the clipper
  // itself uses.
  for (auto& limiter : clipper.output_limiter) limiter = std::make_unique<OutputPeakLimiter>(main, &s.clipper);
  // Just the first limiter is split across workers, because kJobOutputLimiter is routed to that
  // one object.
  clipper.output_limiter[0]->use_split_jobs(&split_jobs, kJobOutputLimiter, buffers_.thread_workspaces);
  clipper.ms_limiter = std::make_unique<OutputPeakLimiter>(main, &s.clipper);
  // Has no settings record, like output_band_filter, but uses the fixed 16384-point frame instead
  // of the default size.
  clipper.limiter_band_filter = std::make_unique<FftBandFilter>(main, kLimiterFrameOrder, shared_area, nullptr);
}

void ProcessingChain::build_output_stages() {
  const StageWorkspace& main = buffers_.chain_workspace;
  output.mpx_encoder = std::make_unique<MpxEncoder>(main, buffers_.second_workspace);
  // These settings are not part of the settings block, so nothing has filled them in; they are
  // given their defaults here before the processor takes the pointer. The chain owns the record
  // and must keep it as long as the processor.
  output.cl_stereo_settings = std::make_unique<SpectralStereoSettings>(kAmMonoStereoMode);
  output.cl_stereo_settings->initialised = 1;
  output.cl_stereo_settings->reset_defaults();
  output.cl_stereo_processor =
      std::make_unique<SpectralStereoProcessor>(main, output.cl_stereo_settings.get());
  output.cl_stereo_processor->use_split_jobs(&split_jobs, kJobOutputStereoImage, buffers_.thread_workspaces);
}

// Ties each job number to one member function and one object. The routes hold for the stages as
// built, so replacing a stage object later would need its route set again, and a new split stage
// needs both its number in a build function and a line here.
void ProcessingChain::route_worker_jobs() {
  route_job<&Declipper::run_channel_job>(kJobDeclip, repair.declipper.get());
  route_job<&Declipper::run_channel_job>(kJobDequantize, repair.dequantizer.get());
  route_job<&Delossifier::run_lane_job>(kJobDelossify, repair.delossifier.get());
  // Workers call process_channel directly; run_hole_filler_split() uses the same function for this
  // filler.
  route_job<&SpectralHoleFiller::process_channel>(kJobHoleFill, repair.dl_hole_filler.get());
  route_job<&SpectralHoleFiller::process_channel>(kJobHighsFill, filters.highs_hole_filler.get());
  // Each multiband engine takes three routes: band split, band gains and finish. All three must
  // name the same engine, since they are consecutive jobs from one base.
  route_job<&MultibandEngine::split_channel_into_bands>(kJobNdSplit, dynamics.nd_engine.get());
  route_job<&MultibandEngine::compute_channel_band_gains>(kJobNdGains, dynamics.nd_engine.get());
  route_job<&MultibandEngine::split_channel_into_bands>(kJobMb3Split, dynamics.mb3_engine.get());
  route_job<&MultibandEngine::compute_channel_band_gains>(kJobMb3Gains, dynamics.mb3_engine.get());
  route_job<&MultibandEngine::split_channel_into_bands>(kJobMb3bSplit, dynamics.mb3b_engine.get());
  route_job<&MultibandEngine::compute_channel_band_gains>(kJobMb3bGains, dynamics.mb3b_engine.get());
  route_job<&MultibandEngine::run_finish_lane>(kJobNdFinish, dynamics.nd_engine.get());
  route_job<&MultibandEngine::run_finish_lane>(kJobMb3Finish, dynamics.mb3_engine.get());
  route_job<&MultibandEngine::run_finish_lane>(kJobMb3bFinish, dynamics.mb3b_engine.get());
  route_job<&Clip::run_channel_job>(kJobClipChannel, clipper.clip.get());
  route_job<&NoiseGate::run_lane_job>(kJobNoiseGate, repair.noise_gate.get());
  route_job<&NoiseGate::run_lane_job>(kJobHighsNoiseGate, filters.highs_noise_gate.get());
  // The clipper has two routes, one per channel and one for its stereo stage; the constructor call
  // passes only the channel job number.
  route_job<&Clip::run_stereo_stage_job>(kJobClipStereo, clipper.clip.get());
  // The processors are elements held inside true_bass, so their addresses are taken directly and
  // stay valid only while that object exists.
  route_job<&BiyfProcessor::run_lane_job>(kJobTrueBass0, &filters.true_bass->processors[0]);
  route_job<&BiyfProcessor::run_lane_job>(kJobTrueBass1, &filters.true_bass->processors[1]);
  route_job<&StereoBandStage::run_lane_job>(kJobStereoBands, filters.st_band_stage.get());
  route_job<&BandDynamicsA::run_lane_job>(kJobPostAgcCompressor, dynamics.agc_comp_a.get());
  route_job<&BandDynamicsA::run_lane_job>(kJobSingleband2, dynamics.sb2_processor.get());
  route_job<&BandDynamicsB::run_lane_job>(kJobPostAgcBandB, dynamics.agc_comp_b.get());
  route_job<&BandDynamicsB::run_lane_job>(kJobSingleband2B, dynamics.post_band_b.get());
  route_job<&PhaseEqualizerStage::run_channel_job>(kJobPhaseEqualizer, filters.phase_equalizer->stage.get());
  route_job<&FftBandFilter::run_lowpass_job>(kJobMainLowpass, filters.main_lowpass.get());
  route_job<&FftBandFilter::run_lowpass_job>(kJobOutputLowpass, filters.output_band_filter.get());
  route_job<&SpectralStereoProcessor::run_search_job>(kJobStereoImage, filters.st_processor.get());
  route_job<&SpectralStereoProcessor::run_search_job>(kJobStereoImageB, filters.st_processor_b.get());
  route_job<&SpectralStereoProcessor::run_search_job>(kJobMultipathStereo, filters.multipath_stereo.get());
  route_job<&SpectralStereoProcessor::run_search_job>(kJobOutputStereoImage, output.cl_stereo_processor.get());
  route_job<&FftStereoStage::run_band_limit_job>(kJobStereoDelay, filters.sd_stage.get());
  route_job<&Agc::run_lane_job>(kJobAgc, dynamics.agc.get());
  // The target is the filter owned by the AGC, so this route depends on dynamics.agc staying the
  // same object.
  route_job<&EmphasisFilter::run_lane_job>(kJobAgcSidechain, dynamics.agc->sidechain_filter.get());
  route_job<&IirStage::run_channel_job>(kJobInputHighpass, filters.ii_iir.get());
  route_job<&IirStage::run_channel_job>(kJobBassHighpass, filters.biyf_iir.get());
  route_job<&BassBoost::run_lane_job>(kJobBassBoost, dynamics.bass_boost.get());
  route_job<&OutputPeakLimiter::run_channel_job>(kJobOutputLimiter, clipper.output_limiter[0].get());
  route_job<&BassProtection::run_lane_job>(kJobBassProtection, dynamics.bass_protection.get());
}

// Reports a label to two optional places, the status slot and the trace. Only the pointer is
// stored, so the label must outlive both, as a string literal does.
void ProcessingChain::set_status(const char* label, uint8_t order_flag) {
  if (status_slot_) *status_slot_ = label;
  // Once the trace holds kCapacity entries, further labels are dropped and the earliest ones kept;
  // the status slot above still changes. With count at kCapacity - 1, one more label fits.
  if (status_trace && status_trace->count < StatusTrace::kCapacity) {
    status_trace->labels[status_trace->count] = label;
    status_trace->order_flags[status_trace->count] = order_flag;
    ++status_trace->count;
  }
}

// Clears the state of three stages only, the single-band compressor, the spectral multiband and
// the first noise gate; the other dynamics stages and the highs noise gate keep theirs. The stages
// must already be built.
void ProcessingChain::reset_dynamics_state() {
  dynamics.sb1_compressor->reset_dynamics_state();
  dynamics.spectral_multiband->reset_dynamics_state();
  repair.noise_gate->reset_dynamics_state();
}

}  // namespace kalvora
