// Radar : la page se remplit depuis /api/radar.
