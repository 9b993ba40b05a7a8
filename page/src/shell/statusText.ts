// The header's status line.
import { round } from '../../engine';
import { isStarterLoadId } from './loadIds';

export const STARTER_STATUS_TEXT = 'starter loop loaded — capture your track to take its feel';

export interface StatusInputs {
  shellBusy: boolean;
  capturing: boolean;
  /** Id of the shell's last load request, or null before the first. */
  lastLoadId: number | null;
  hostBpm: number;
}

export function shellStatusText({ shellBusy, capturing, lastLoadId, hostBpm }: StatusInputs): string {
  if (shellBusy) return 'finding the loop…';
  if (capturing) return 'listening to the track…';
  if (isStarterLoadId(lastLoadId)) return STARTER_STATUS_TEXT;
  if (hostBpm > 0) return `host tempo ${round(hostBpm)} BPM`;
  return 'play the DAW so the host tempo comes through';
}
