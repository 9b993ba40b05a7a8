// The page's root: page-wide state, the header with the capture control, and
// the hand-over of captures, starters, restores and library loops to the
// workbench. Flows that run asynchronously read the current state through refs.
import { useCallback, useEffect, useRef, useState } from 'react';
import { decodeAudioQuiet, type ExportPayload } from '../../engine';
import { dispatchFileDrag, readFileDrag, registerNativeListeners, sendToNative, storedTheme, type TabId } from '../bridge';
import { applyTheme, ThemeMenu } from '../theme';
import { GrooveWorkbench, type SourceAudio } from '../workbench/GrooveWorkbench';
import type { EditState } from '../workbench/editState';
import { captureLoadRequest, captureUrl, initialCut, initialLoopLength, makeCaptureTake, recutTake } from './captureFlow';
import { LoopLengthBar } from './LoopLengthBar';
import { AUTO_STARTER_LOAD_ID, starterMenuLoadId } from './loadIds';
import type { LoopLength, TakeCut } from './loopLength';
import { INITIAL_STATUS, readNativeStatus, sameNativeStatus, type NativeStatus } from './nativeStatus';
import type { CaptureTake, LoadRequest, RestoreState } from './records';
import { fetchResourceBytes } from './resources';
import { ShellHeader } from './ShellHeader';
import { sourceAudioMessage } from './sourceReport';
import { stateReporter, type StateReporter } from './stateMessages';
import { StarterMenu } from './StarterMenu';
import {
  BUILTIN_STARTER_LOOPS,
  fetchStarterLoops,
  readRestorePayload,
  restoreAddress,
  restoreEdits,
  restoreLoadRequest,
  starterLoad,
  type StarterLoop,
} from './starters';
import { shellStatusText } from './statusText';
import { extractFromLibrary, LibraryBrowser, type LibraryHandoff, type ReleaseAsset } from '../library';
import { GuidedTour, openTourManual, TOUR_STEPS, TourButton, useTourState } from '../tour';

export interface AppShellProps {
  initialTab: TabId;
  /** Called once, right after "ready" is sent: start-up work the first paint does not need. */
  onStarted?: () => void;
}

export function AppShell({ initialTab, onStarted }: AppShellProps) {
  const [nativeStatus, setNativeStatus] = useState<NativeStatus>(INITIAL_STATUS);
  const [loadRequest, setLoadRequest] = useState<LoadRequest | null>(null);
  const [restoreState, setRestoreState] = useState<RestoreState | null>(null);
  const [busyCount, setBusyCount] = useState(0);
  const [captureTake, setCaptureTake] = useState<CaptureTake | null>(null);
  const [takeCut, setTakeCut] = useState<TakeCut | null>(null);
  const [loopLength, setLoopLength] = useState<LoopLength | null>(null);
  const [activeTab, setActiveTab] = useState<TabId>(initialTab);
  const [theme, setTheme] = useState<string>(storedTheme);
  const tour = useTourState();
  const [starterLoops, setStarterLoops] = useState<readonly StarterLoop[]>(BUILTIN_STARTER_LOOPS);

  const starterList = useRef<readonly StarterLoop[]>(BUILTIN_STARTER_LOOPS);
  // Settles once the service's list has arrived or failed: a restored
  // starter's name is looked up only then.
  const starterListSettled = useRef<Promise<readonly StarterLoop[]> | null>(null);
  const lastLoad = useRef<LoadRequest | null>(null);
  const loadsHanded = useRef(0);
  const menuLoads = useRef(0);
  const libraryLoads = useRef(0);
  const handledCaptureId = useRef(0);
  const newestArrival = useRef(0);
  const started = useRef(false);
  // While a restore is on its way the automatic first starter waits: handed
  // first, it would be reported over the session being restored. It loads
  // only should the restore fail.
  const restoring = useRef(false);
  const waitingStarter = useRef<(() => void) | null>(null);
  // The user's choices of a loop (a file dropped or chosen, a "Try" entry, a
  // library loop), counted when made: a load begun before the newest of them
  // is no longer wanted when its audio arrives.
  const choices = useRef(0);
  const wantedSinceNow = useCallback(() => {
    const at = choices.current;
    return () => choices.current === at;
  }, []);
  const newChoice = useCallback(() => {
    choices.current += 1;
    return wantedSinceNow();
  }, [wantedSinceNow]);
  const captureTakeRef = useRef<CaptureTake | null>(null);
  const loopLengthRef = useRef<LoopLength | null>(null);
  captureTakeRef.current = captureTake;
  loopLengthRef.current = loopLength;

  const shellBusy = busyCount > 0;
  const beginBusy = useCallback(() => setBusyCount((n) => n + 1), []);
  const endBusy = useCallback(() => setBusyCount((n) => Math.max(0, n - 1)), []);

  const hand = useCallback((request: LoadRequest, restore: RestoreState | null = null) => {
    loadsHanded.current += 1;
    lastLoad.current = request;
    setLoadRequest(request);
    if (restore) setRestoreState(restore);
  }, []);

  const dropCaptureTake = useCallback(() => {
    setCaptureTake(null);
    setLoopLength(null);
    setTakeCut(null);
  }, []);

  const restoreSession = useCallback(
    async (raw: unknown) => {
      const wanted = wantedSinceNow();
      restoring.current = true;
      try {
        const payload = readRestorePayload(raw);
        if (!payload) throw new Error('restore payload is not an object');
        const list = payload.demo && starterListSettled.current ? await starterListSettled.current : starterList.current;
        const url = restoreAddress(payload, list);
        if (!url) throw new Error('no starter loop to restore');
        const bytes = await fetchResourceBytes(url);
        if (!wanted()) return;
        hand(restoreLoadRequest(payload, bytes));
        setRestoreState(restoreEdits(payload.uiState));
      } catch (err) {
        console.error('session restore failed:', err);
      } finally {
        restoring.current = false;
        const starter = waitingStarter.current;
        waitingStarter.current = null;
        starter?.();
      }
    },
    [hand, wantedSinceNow],
  );

  const startStarters = useCallback(async () => {
    const wanted = wantedSinceNow();
    const settled = fetchStarterLoops().then((list) => {
      if (list) {
        starterList.current = list;
        setStarterLoops(list);
      }
      return starterList.current;
    });
    starterListSettled.current = settled;
    const list = await settled;
    const first = list[0] ?? BUILTIN_STARTER_LOOPS[0];
    if (!first) return;
    try {
      const bytes = await fetchResourceBytes(first.url);
      const load = () => {
        // Any load asked for meanwhile wins over the automatic one.
        if (loadsHanded.current > 0 || !wanted()) return;
        const { request, restore } = starterLoad(first, AUTO_STARTER_LOAD_ID, bytes);
        hand(request, restore);
      };
      if (restoring.current) waitingStarter.current = load;
      else load();
    } catch {
      // The page simply starts without a loop.
    }
  }, [hand, wantedSinceNow]);

  const loadStarterLoop = useCallback(
    async (starter: StarterLoop) => {
      const wanted = newChoice();
      beginBusy();
      try {
        const bytes = await fetchResourceBytes(starter.url);
        if (!wanted()) return;
        dropCaptureTake();
        menuLoads.current += 1;
        const { request, restore } = starterLoad(starter, starterMenuLoadId(menuLoads.current), bytes);
        hand(request, restore);
      } catch {
        // Nothing loaded, nothing shown.
      } finally {
        endBusy();
      }
    },
    [beginBusy, endBusy, dropCaptureTake, hand, newChoice],
  );

  const loadCapturedTake = useCallback(
    async (status: NativeStatus) => {
      const id = status.captureId;
      if (id === 0 || id === handledCaptureId.current) return;
      handledCaptureId.current = id;
      newestArrival.current = id;
      beginBusy();
      try {
        const bytes = await fetchResourceBytes(captureUrl(id));
        const buffer = await decodeAudioQuiet(bytes);
        // Overlapping arrivals: only the newest capture may load.
        if (newestArrival.current !== id) return;
        const take = makeCaptureTake(id, buffer, status.hostBpm);
        setCaptureTake(take);
        setLoopLength(initialLoopLength(take));
        setTakeCut(initialCut(take));
        hand(captureLoadRequest(take));
      } catch {
        // Nothing loaded; this capture number stays handled.
      } finally {
        endBusy();
      }
    },
    [beginBusy, endBusy, hand],
  );

  const recutCapture = useCallback(
    (choice: LoopLength) => {
      const take = captureTakeRef.current;
      if (!take) return;
      const previous = loopLengthRef.current;
      setLoopLength(choice);
      const recut = recutTake(take, choice);
      if (!recut) {
        // No loop of that length: the workbench keeps its loop, so the
        // selection goes back to the one that describes it.
        setLoopLength(previous);
        return;
      }
      setTakeCut(recut.cut);
      if (lastLoad.current?.id === recut.request.id) return;
      hand(recut.request);
    },
    [hand],
  );

  // Effects in start-up order: theme, then listeners, "ready" and the
  // starters (once per page life), then the capture watch.
  useEffect(() => {
    applyTheme(theme);
  }, [theme]);

  const onStatus = useRef<(payload: unknown) => void>(() => {});
  const onRestore = useRef<(payload: unknown) => void>(() => {});
  onStatus.current = (payload) => {
    const status = readNativeStatus(payload);
    if (status && !sameNativeStatus(status, nativeStatus)) setNativeStatus(status);
  };
  onRestore.current = (payload) => void restoreSession(payload);
  const onFileDrag = useCallback((payload: unknown) => {
    const drag = readFileDrag(payload);
    if (!drag) return;
    // A file dropped on the window while the library shows loads on the
    // Extractor tab, which comes to the front to show it.
    if (drag.phase === 'drop') setActiveTab('extract');
    dispatchFileDrag(drag);
  }, []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    registerNativeListeners({ onStatus: (p) => onStatus.current(p), onRestore: (p) => onRestore.current(p), onFileDrag });
    sendToNative({ type: 'ready' });
    void startStarters();
    onStarted?.();
    // Once per page life; a later callback would not run again anyway.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [startStarters, onFileDrag]);

  useEffect(() => {
    void loadCapturedTake(nativeStatus);
    // Runs when the capture number or the host tempo changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nativeStatus.captureId, nativeStatus.hostBpm, loadCapturedTake]);

  const onCapture = useCallback(() => {
    sendToNative({ type: nativeStatus.capturing ? 'stopCapture' : 'startCapture' });
  }, [nativeStatus.capturing]);

  const reporter = useRef<StateReporter | null>(null);
  reporter.current ??= stateReporter((message) => sendToNative({ ...message }));
  const onEditState = useCallback((state: EditState) => reporter.current?.editState(state), []);
  const onExportState = useCallback((payload: ExportPayload | null) => reporter.current?.exportState(payload), []);
  const onSourceAudio = useCallback((source: SourceAudio) => {
    sendToNative(sourceAudioMessage(source, starterList.current));
  }, []);

  const libraryHandoff: LibraryHandoff = {
    showExtractor: () => setActiveTab('extract'),
    setBusy: (busy) => (busy ? beginBusy() : endBusy()),
    dropCaptureTake,
    nextLibraryLoad: () => (libraryLoads.current += 1),
    load: (request) => hand(request),
  };
  const handoffRef = useRef(libraryHandoff);
  handoffRef.current = libraryHandoff;
  const onExtract = useCallback(
    (asset: ReleaseAsset) => {
      const wanted = newChoice();
      const handoff = handoffRef.current;
      void extractFromLibrary(asset, { ...handoff, load: (request) => {
          if (wanted()) handoff.load(request);
        },
      });
    },
    [newChoice],
  );
  const onFileLoad = newChoice;

  const statusText = shellStatusText({
    shellBusy,
    capturing: nativeStatus.capturing,
    lastLoadId: loadRequest?.id ?? null,
    hostBpm: nativeStatus.hostBpm,
  });

  const showLoopBar = captureTake !== null && takeCut !== null && !nativeStatus.capturing && !shellBusy;

  return (
    <div className="min-h-full bg-bg px-4 pb-16 text-text">
      <ShellHeader
        theme={theme}
        activeTab={activeTab}
        onTab={setActiveTab}
        capturing={nativeStatus.capturing}
        seconds={nativeStatus.seconds}
        peaks={nativeStatus.peaks ?? []}
        onCapture={onCapture}
        starterMenu={<StarterMenu starters={starterLoops} onChoose={(s) => void loadStarterLoop(s)} />}
        statusText={statusText}
        loopLengthBar={
          showLoopBar ? <LoopLengthBar take={captureTake} loopLength={loopLength} cut={takeCut} onChoose={recutCapture} /> : null
        }
      />
      {activeTab === 'corvel' && <LibraryBrowser onExtract={onExtract} />}
      {/* Kept mounted while the library shows, so the loop and its edits stay. */}
      <div hidden={activeTab !== 'extract'} data-testid="extractor-view" data-load-id={loadRequest?.id ?? ''}>
        <ThemeMenu current={theme} onChange={setTheme} />
        <TourButton onOpen={tour.reopen} />
        {tour.open && <GuidedTour key={tour.openCount} onClose={tour.close} steps={TOUR_STEPS} onManual={openTourManual} />}
        <GrooveWorkbench
          loadRequest={loadRequest}
          restoreState={restoreState}
          active={activeTab === 'extract'}
          hostBpm={nativeStatus.hostBpm}
          onSourceAudio={onSourceAudio}
          onEditState={onEditState}
          onExportState={onExportState}
          onFileLoad={onFileLoad}
        />
      </div>
    </div>
  );
}
