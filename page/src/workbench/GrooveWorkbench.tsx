// The Extractor tab: loads a loop, analyses it, lets the user correct the
// groove and publishes the edit state and the export to the shell.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import {
  buildExportFile,
  decodeAudio,
  estimateTempo,
  exportExtension,
  exportFileName,
  findDrumMap,
  isAudioExport,
  type ExportPayload,
  type Hit,
} from '../../engine';
import type { LoadRequest, RestoreState } from '../shell/records';
import { aiffToWav, isAiff } from './aiff';
import { AuditionControls, AuditionMixerMount, CustomKitPanelMount, useAudition, type AuditionInputs, type PlayMode } from './auditionMounts';
import { DetectControls } from './DetectControls';
import { DropOverlay, DropZone } from './DropZone';
import * as model from './editModel';
import { writeStoredMapId, type EditState } from './editState';
import { GrooveDnaMount, MidiOutMount, PocketMount, TransientsMount, TrimMount, VelocityMount } from './editorMounts';
import { ExportBar } from './ExportBar';
import {
  bytesToBase64,
  droppedFile,
  FILE_DRAG_WINDOW_EVENT,
  FileRefusedError,
  getDesktopBridge,
  type FileDrag,
  type LoadableFile,
} from '../bridge';
import { sessionAudio } from './sessionAudio';
import { StatsTiles } from './StatsTiles';
import { TitledPanel } from './TitledPanel';
import { trimmedSource, type TrimSelection } from './trim';
import { useEditModel } from './useEditModel';
import { HoverProvider } from './hoverStore';
import { useOncePerFrame } from './useOncePerFrame';
import { useStableHandler } from '../editors/hooks';
import { WorkbenchHeader } from './WorkbenchHeader';
import {
  decodeErrorText,
  DROP_REFUSED_TEXT,
  readRefusedText,
  firstAudioFile,
  isFileDragTypes,
  PANEL_HINTS,
  statTiles,
  type GainKey,
} from './workbenchTables';

export interface SourceAudio {
  name: string;
  bpm: number | null;
  wavBase64: string;
}

export interface GrooveWorkbenchProps {
  loadRequest: LoadRequest | null;
  restoreState: RestoreState | null;
  active: boolean;
  hostBpm: number;
  onSourceAudio: (source: SourceAudio) => void;
  onEditState: (state: EditState) => void;
  onExportState: (payload: ExportPayload | null) => void;
  /**
   * The user dropped or chose a file: it wins over loads the shell began
   * before. Returns whether the file is still wanted once its bytes are read
   * (false when the user chose something else meanwhile).
   */
  onFileLoad?: () => () => boolean;
}

/** A drag of files from outside the page (not the page's own export drag). */
export function isFileDrag(ev: { dataTransfer: DataTransfer | null }): boolean {
  return isFileDragTypes(ev.dataTransfer?.types);
}

function isDecoded(data: ArrayBuffer | AudioBuffer): data is AudioBuffer {
  return typeof (data as AudioBuffer).getChannelData === 'function';
}

/** File bytes as the decoders take them best: AIFF re-wrapped as WAV. */
function decodable(bytes: ArrayBuffer | ArrayBufferView): ArrayBuffer | ArrayBufferView {
  const view = ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : new Uint8Array(bytes);
  return isAiff(view) ? (aiffToWav(view) ?? bytes) : bytes;
}

/** The tempo a load brings, when it is a usable one. */
function givenTempo(bpm: number | null): number | null {
  return typeof bpm === 'number' && Number.isFinite(bpm) && bpm > 0 ? bpm : null;
}

export function GrooveWorkbench(props: GrooveWorkbenchProps) {
  const { loadRequest, restoreState, active, hostBpm } = props;
  // Callbacks are read at call time: the shell may hand new ones each render.
  const callbacks = useRef(props);
  callbacks.current = props;

  const [loadedName, setLoadedName] = useState<string | null>(null);
  const [rawBuffer, setRawBuffer] = useState<AudioBuffer | null>(null);
  const [sourceBuffer, setSourceBuffer] = useState<AudioBuffer | null>(null);
  const [analyzing, setAnalyzing] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [trimOpen, setTrimOpen] = useState(false);
  const [trimSelection, setTrimSelection] = useState<TrimSelection | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const dragDepth = useRef(0);
  const loadGeneration = useRef(0);
  const filePicks = useRef(0);
  // The WAV the session keeps of the loaded loop, before any trim.
  const loadedWav = useRef<Uint8Array | null>(null);
  const sourceRef = useRef<AudioBuffer | null>(null);
  sourceRef.current = sourceBuffer;

  const em = useEditModel(sourceBuffer);
  const { state, setState, sourceBpm, editedAnalysis, audibleAnalysis, pinnedBands, exportAnalysis, ops } = em;
  const edit = state.edit;
  const stepsPerBar = edit.gridDiv * 4;
  const drumMap = useMemo(() => findDrumMap(isAudioExport(edit.mapId) ? 'gm' : edit.mapId) ?? findDrumMap('gm')!, [edit.mapId]);

  const auditionInputs: AuditionInputs = { sourceBuffer, sourceBpm, exportAnalysis, hostBpm, active, mapId: edit.mapId };
  const audition = useAudition(auditionInputs);
  const auditionRef = useRef(audition);
  auditionRef.current = audition;

  // ---- publication ----

  useEffect(() => {
    callbacks.current.onEditState(edit);
  }, [edit]);

  const fileName = useMemo(() => exportFileName(loadedName, edit.mapId), [loadedName, edit.mapId]);
  // The file reads the groove or the rendered audio, never both: a groove
  // edit under an audio choice leaves it (and its publication) alone until
  // the render it starts has finished.
  const audioChoice = isAudioExport(edit.mapId);
  const fileAnalysis = audioChoice ? null : exportAnalysis;
  const fileAudio = audioChoice ? audition.audioExportBytes : null;
  const buildFile = useCallback(
    () => buildExportFile({ mapId: edit.mapId, exportAnalysis: fileAnalysis, audioExportBytes: fileAudio, loadedName }),
    [edit.mapId, fileAnalysis, fileAudio, loadedName],
  );
  // While a button is held (an editor drag, a slider) nobody can take the
  // file, so it is built and sent once, at the release, with the gesture's
  // last change; any other change is sent at once.
  const publishGate = useOncePerFrame({ untilRelease: true });
  useEffect(() => {
    publishGate(() => {
      const file = buildFile();
      callbacks.current.onExportState(file ? { filename: fileName, base64: bytesToBase64(file.bytes) } : null);
    });
  }, [buildFile, fileName, publishGate]);

  const storedMap = useRef(edit.mapId);
  useEffect(() => {
    if (storedMap.current === edit.mapId) return;
    storedMap.current = edit.mapId;
    writeStoredMapId(edit.mapId);
  }, [edit.mapId]);

  // ---- loading ----

  /** Loads a loop; true when its audio was put in place. Only the newest load may change the workbench. */
  const loadAudio = useCallback(
    async (name: string, data: ArrayBuffer | AudioBuffer, bpm: number | null, loadId: number | null): Promise<boolean> => {
      const generation = ++loadGeneration.current;
      const isCurrent = () => generation === loadGeneration.current;
      setLoadedName(name);
      setSourceBuffer(null);
      setState(model.beginLoad);
      auditionRef.current.followSourceTempo();
      setLoadError(null);
      setAnalyzing(true);
      let inPlace = false;
      try {
        const original = isDecoded(data) ? null : decodable(data);
        const decoded = original === null ? (data as AudioBuffer) : await decodeAudio(original);
        if (!isCurrent()) return false;
        const { buffer, wav } = await sessionAudio(decoded, original);
        if (!isCurrent()) return false;
        loadedWav.current = wav;
        const given = givenTempo(bpm);
        const estimate = given === null ? estimateTempo(buffer) : null;
        setRawBuffer(buffer);
        setTrimSelection(null);
        setTrimOpen(false);
        setSourceBuffer(buffer);
        setState((m) => model.finishLoad(m, { bpm: given ?? estimate, estimated: given === null, loadId }));
        inPlace = true;
        callbacks.current.onSourceAudio({ name, bpm: given, wavBase64: bytesToBase64(wav) });
      } catch (err) {
        console.error('local file decode failed:', err);
        if (isCurrent()) setLoadError(decodeErrorText(name));
      } finally {
        if (isCurrent()) setAnalyzing(false);
      }
      return inPlace;
    },
    [setState],
  );

  const loadFile = useCallback(
    (file: LoadableFile) => {
      // Files are ordered by when the user picks them, not by when their
      // bytes are read: a long file whose read ends after a later pick or
      // click must change nothing.
      const pick = ++filePicks.current;
      const wanted = callbacks.current.onFileLoad?.() ?? (() => true);
      void (async () => {
        let bytes: ArrayBuffer;
        try {
          bytes = await file.arrayBuffer();
        } catch (err) {
          // A dropped file the program would not read (a folder, too large,
          // gone): say why and keep the loaded loop, as for a refused drop.
          if (err instanceof FileRefusedError) {
            if (pick === filePicks.current && wanted()) setLoadError(readRefusedText(file.name, err.reason));
            return;
          }
          bytes = new ArrayBuffer(0);
        }
        if (pick !== filePicks.current || !wanted()) return;
        await loadAudio(file.name, bytes, null, null);
      })();
    },
    [loadAudio],
  );

  // A restored state is parked before its load begins (effects run in order).
  useEffect(() => {
    if (restoreState) setState((m) => model.takeRestore(m, restoreState, sourceRef.current !== null));
  }, [restoreState, setState]);

  const lastRequestId = useRef<number | null>(null);
  useEffect(() => {
    if (!loadRequest || loadRequest.id === lastRequestId.current) return;
    lastRequestId.current = loadRequest.id;
    void loadAudio(loadRequest.name, loadRequest.data, loadRequest.bpm, loadRequest.id);
  }, [loadRequest, loadAudio]);

  // ---- settings ----

  const hasBuffer = sourceBuffer !== null;
  // A slider drag re-runs the detection at most once per frame, with the
  // newest value; earlier values still waiting are dropped, not queued.
  const detectGate = useOncePerFrame();
  // Handlers keep their identity across renders, so the header, controls and
  // export bar skip the renders a groove edit causes.
  const setSensitivity = useStableHandler((v: number) => detectGate(() => setState((m) => model.setSensitivity(m, v, sourceRef.current !== null))));
  const setGridDiv = useStableHandler((div: number) => setState((m) => model.setGridDiv(m, div, sourceRef.current !== null)));
  const setSettings = useStableHandler((patch: model.PlainSettings) => setState((m) => model.setSettings(m, patch)));
  const setTempo = useStableHandler((bpm: number | null) => setState((m) => model.setBpmOverride(m, bpm)));
  const setLayered = useStableHandler((layered: boolean) => setSettings({ layered }));
  const setGain = useStableHandler((key: GainKey, gain: number) =>
    detectGate(() => setState((m) => model.setSettings(m, { gains: { ...m.edit.gains, [key]: gain } }))),
  );
  const resetDetection = useStableHandler(() => ops.resetDetection());
  const setFeelTiming = useStableHandler((feelTiming: number) => setSettings({ feelTiming }));
  const setFeelDynamics = useStableHandler((feelDynamics: number) => setSettings({ feelDynamics }));
  const setMapId = useStableHandler((mapId: string) => setSettings({ mapId }));

  // ---- trim ----

  const applyTrim = useCallback(() => {
    const take = rawBuffer;
    const sel = trimSelection;
    if (!take || !sel) return;
    const next = trimmedSource(take, sel);
    if (!next) return;
    auditionRef.current.stopAudition();
    setTrimOpen(false);
    const bpm = edit.bpmOverride;
    const report = (name: string, wav: Uint8Array) => {
      try {
        callbacks.current.onSourceAudio({ name, bpm, wavBase64: bytesToBase64(wav) });
      } catch (err) {
        console.error('local file decode failed:', err);
        setLoadError(decodeErrorText(name));
      }
    };
    // Back to the whole take: the session keeps the WAV it was loaded with.
    if (next === take) {
      if (take !== sourceRef.current) {
        setSourceBuffer(take as AudioBuffer);
        setState(model.replaceBuffer);
      }
      if (loadedName !== null && loadedWav.current) report(loadedName, loadedWav.current);
      return;
    }
    const generation = loadGeneration.current;
    void (async () => {
      // In the page a cut is always a real AudioBuffer.
      const { buffer, wav } = await sessionAudio(next as AudioBuffer, null);
      if (generation !== loadGeneration.current) return;
      setSourceBuffer(buffer);
      setState(model.replaceBuffer);
      if (loadedName !== null) report(loadedName, wav);
    })();
  }, [rawBuffer, trimSelection, loadedName, edit.bpmOverride, setState]);

  const toggleTrim = useStableHandler(() => {
    if (!trimOpen && trimSelection === null && rawBuffer) setTrimSelection({ a: 0, b: rawBuffer.duration });
    setTrimOpen(!trimOpen);
  });

  // ---- file drag and drop ----

  useEffect(() => {
    const end = () => {
      dragDepth.current = 0;
      setDragOver(false);
    };
    const leave = (ev: globalThis.DragEvent) => {
      if (!ev.relatedTarget) end();
    };
    // A file let go anywhere else on the page is refused rather than opened
    // by the view in place of the page.
    const over = (ev: globalThis.DragEvent) => {
      if (ev.defaultPrevented || !isFileDrag(ev)) return;
      ev.preventDefault();
      if (ev.dataTransfer) ev.dataTransfer.dropEffect = 'none';
    };
    const drop = (ev: globalThis.DragEvent) => {
      if (isFileDrag(ev)) ev.preventDefault();
      end();
    };
    // Files dragged onto the program's window: the native side hands the
    // page the drag, and the drop takes the same path as one in the page.
    const nativeDrag = (ev: Event) => {
      const drag = (ev as CustomEvent<FileDrag>).detail;
      if (drag.phase === 'enter') {
        dragDepth.current = 0;
        setDragOver(true);
        return;
      }
      end();
      if (drag.phase === 'drop') dropFilesRef.current(drag.files.map((entry) => droppedFile(entry)));
    };
    window.addEventListener('dragend', end);
    window.addEventListener('drop', drop);
    window.addEventListener('dragleave', leave);
    window.addEventListener('dragover', over);
    window.addEventListener(FILE_DRAG_WINDOW_EVENT, nativeDrag);
    return () => {
      window.removeEventListener('dragend', end);
      window.removeEventListener('drop', drop);
      window.removeEventListener('dragleave', leave);
      window.removeEventListener('dragover', over);
      window.removeEventListener(FILE_DRAG_WINDOW_EVENT, nativeDrag);
    };
  }, []);

  /** The first acceptable file of a drop loads; with none, the drop is refused. */
  const dropFiles = (files: ArrayLike<LoadableFile>) => {
    setDragOver(false);
    const file = firstAudioFile(files);
    if (file) loadFile(file);
    else setLoadError(DROP_REFUSED_TEXT);
  };
  const dropFilesRef = useRef(dropFiles);
  dropFilesRef.current = dropFiles;

  const handleFileDrop = (ev: DragEvent<HTMLElement>) => {
    ev.preventDefault();
    dropFiles(ev.dataTransfer?.files ?? []);
  };

  const dropHandlers = {
    onDragEnter: (ev: DragEvent<HTMLElement>) => {
      if (!isFileDrag(ev)) return;
      ev.preventDefault();
      dragDepth.current += 1;
      setDragOver(true);
    },
    onDragOver: (ev: DragEvent<HTMLElement>) => {
      if (isFileDrag(ev)) ev.preventDefault();
    },
    onDragLeave: (ev: DragEvent<HTMLElement>) => {
      if (!isFileDrag(ev)) return;
      dragDepth.current = Math.max(0, dragDepth.current - 1);
      if (dragDepth.current === 0) setDragOver(false);
    },
    onDrop: (ev: DragEvent<HTMLElement>) => {
      dragDepth.current = 0;
      handleFileDrop(ev);
    },
  };

  // ---- export button ----

  const exportPayload = (): ExportPayload | null => {
    const file = buildFile();
    return file ? { filename: fileName, base64: bytesToBase64(file.bytes) } : null;
  };
  const onExportClick = useStableHandler(() => {
    const payload = exportPayload();
    if (payload) getDesktopBridge()?.saveMidi(payload);
  });
  const onExportDrag = useStableHandler(() => {
    const payload = exportPayload();
    if (!payload) return false;
    getDesktopBridge()?.startDragMidi(payload);
    return true;
  });
  const onPlay = useStableHandler((mode: PlayMode) => void audition.startAudition(mode));

  // ---- views ----

  const showViews = audibleAnalysis !== null && editedAnalysis !== null && !analyzing;
  const atIndex = (i: number) => audibleAnalysis?.onsets[i];
  // Editor callbacks keep their identity, so a drawing's memo sees only its data change.
  const onCycle = useStableHandler((i: number) => {
    const h = atIndex(i);
    if (h) ops.cycleVoice(h);
  });
  const onVelocity = useStableHandler((i: number, v: number) => {
    const h = atIndex(i);
    if (h) ops.setHitVelocity(h, v);
  });
  const onNudge = useStableHandler((i: number, ms: number) => {
    const h = atIndex(i);
    if (h) ops.nudgeHit(h, ms);
  });
  const setTrimSel = useStableHandler((next: TrimSelection | ((current: TrimSelection) => TrimSelection)) =>
    setTrimSelection((cur) => (typeof next === 'function' ? (cur ? next(cur) : cur) : next)),
  );
  const closeTrim = useStableHandler(() => setTrimOpen(false));
  const tiles = useMemo(() => (audibleAnalysis ? statTiles(audibleAnalysis, sourceBpm, edit.gridDiv) : []), [audibleAnalysis, sourceBpm, edit.gridDiv]);

  return (
    <div className="relative mx-auto flex w-full max-w-5xl flex-col gap-4 py-4" data-workbench="" {...dropHandlers}>
      {dragOver ? <DropOverlay /> : null}
      <WorkbenchHeader
        loadedName={loadedName}
        sourceBpm={sourceBpm}
        bpmEstimated={state.bpmEstimated}
        onTempo={setTempo}
        hasBuffer={hasBuffer}
        playMode={audition.playMode}
        onPlay={onPlay}
        trimOpen={trimOpen}
        onTrim={toggleTrim}
      >
        {hasBuffer && audibleAnalysis ? (
          <>
            <AuditionControls audition={audition} kits={audition.kits} sourceBpm={sourceBpm} hostBpm={hostBpm} />
            <AuditionMixerMount audition={audition} />
            <DetectControls
              gains={edit.gains}
              layered={edit.layered}
              pinnedCount={Object.keys(edit.overrides).length}
              onLayered={setLayered}
              onGain={setGain}
              onReset={resetDetection}
            />
          </>
        ) : null}
        <DropZone onFile={loadFile} />
      </WorkbenchHeader>

      {trimOpen && rawBuffer && trimSelection && hasBuffer ? (
        <TrimMount
          raw={rawBuffer}
          bpm={sourceBpm}
          sel={trimSelection}
          setSel={setTrimSel}
          onApply={applyTrim}
          onClose={closeTrim}
        />
      ) : null}

      {analyzing ? <div className="py-6 text-center text-sm text-faint" data-status="">Listening for transients…</div> : null}
      {loadError !== null ? <div className="py-2 text-center text-sm text-faint" data-load-error="">{loadError}</div> : null}

      <HoverProvider>
        {showViews && audibleAnalysis && editedAnalysis ? (
          <>
            <StatsTiles tiles={tiles} />
            <TitledPanel title="Transients" hint={PANEL_HINTS.transients} tour="transients">
              <TransientsMount
                analysis={audibleAnalysis}
                progress={audition.playProgress}
                onCycle={onCycle}
                onVelocity={onVelocity}
                overrides={pinnedBands}
                startPos={audition.auditionStart}
                onSetStart={audition.setAuditionStart}
              />
            </TitledPanel>
            <TitledPanel title="MIDI Out" hint={drumMap.hint + PANEL_HINTS.midiOutTail} tour="midiout">
              <MidiOutMount
                analysis={audibleAnalysis}
                map={drumMap}
                onMove={ops.moveHit}
                onRemove={ops.removeHit}
                onRemoveVoices={ops.removeVoices}
                onAdd={ops.addNote}
              />
            </TitledPanel>
            {audition.customKitChosen ? <CustomKitPanelMount audition={audition} /> : null}
            <TitledPanel title="The Pocket" hint={PANEL_HINTS.pocket} tour="pocket">
              <PocketMount
                analysis={audibleAnalysis}
                onNudge={onNudge}
              />
            </TitledPanel>
            <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
              <TitledPanel title="Velocity" hint={PANEL_HINTS.velocity}>
                <VelocityMount analysis={audibleAnalysis} />
              </TitledPanel>
              <TitledPanel title="Groove DNA" hint={PANEL_HINTS.grooveDna(stepsPerBar)}>
                <GrooveDnaMount
                  edited={editedAnalysis}
                  perBar={stepsPerBar}
                  gridDiv={edit.gridDiv}
                  muted={edit.muteSteps}
                  onToggle={ops.toggleStepMute}
                />
              </TitledPanel>
            </div>
            <ExportBar
              sensitivity={edit.sensitivity}
              gridDiv={edit.gridDiv}
              feelTiming={edit.feelTiming}
              feelDynamics={edit.feelDynamics}
              mapId={edit.mapId}
              exportExtension={exportExtension(edit.mapId)}
              onSensitivity={setSensitivity}
              onGridDiv={setGridDiv}
              onFeelTiming={setFeelTiming}
              onFeelDynamics={setFeelDynamics}
              onMapId={setMapId}
              onExportClick={onExportClick}
              onExportDrag={onExportDrag}
            />
          </>
        ) : null}
      </HoverProvider>
    </div>
  );
}
