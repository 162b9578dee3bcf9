-- velmora8-load's records in PostgreSQL (15 or later): one row a record,
-- the whole record as jsonb beside the columns people ask by. Written for
-- rsyslog's ompgsql, which calls velmora8_store() with each line, but any
-- client may call it. A record delivered twice (a RELP reconnect, a station
-- that read its log again) is stored once: (host, run_id, port, sequence,
-- kind) names a record. Run it again at will: it changes nothing that is
-- there.
--   psql -v ON_ERROR_STOP=1 -d velmora8 -f velmora8-records.sql

SET client_min_messages = warning;

CREATE TABLE IF NOT EXISTS velmora8_records (
    id       bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    record   jsonb NOT NULL,
    -- "board" for a board's record (and for records older than the field);
    -- a station's own records carry their kind.
    kind     text NOT NULL,
    run_id   text,
    port     text,
    sequence integer,
    serial   text,
    outcome  text,
    sha256   text,
    host     text,
    started  timestamptz,
    ended    timestamptz,
    received timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT velmora8_records_once UNIQUE NULLS NOT DISTINCT (host, run_id, port, sequence, kind)
);

CREATE INDEX IF NOT EXISTS velmora8_records_serial ON velmora8_records (serial);
CREATE INDEX IF NOT EXISTS velmora8_records_sha256 ON velmora8_records (sha256);
CREATE INDEX IF NOT EXISTS velmora8_records_started ON velmora8_records (started);

-- Lines the database could not take as a record, with the reason: kept,
-- never dropped, and never in the way of the lines after them.
CREATE TABLE IF NOT EXISTS velmora8_refused (
    id       bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    line     text NOT NULL,
    reason   text NOT NULL,
    received timestamptz NOT NULL DEFAULT now()
);

-- The columns come from the record, whoever inserts it.
CREATE OR REPLACE FUNCTION velmora8_record_columns() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF jsonb_typeof(NEW.record) <> 'object' OR NEW.record->'schema' <> '1'::jsonb THEN
        RAISE EXCEPTION 'not a record of schema 1';
    END IF;
    NEW.kind := COALESCE(NEW.record->>'kind', 'board');
    NEW.run_id := NEW.record->>'run_id';
    NEW.port := NEW.record->>'port';
    NEW.sequence := (NEW.record->>'sequence')::integer;
    NEW.serial := NEW.record->>'serial';
    NEW.outcome := NEW.record->>'outcome';
    NEW.sha256 := NEW.record->>'sha256';
    NEW.host := NEW.record->>'host';
    NEW.started := (NEW.record->>'started')::timestamptz;
    NEW.ended := (NEW.record->>'ended')::timestamptz;
    RETURN NEW;
END;
$$;

DROP TRIGGER IF EXISTS velmora8_record_columns ON velmora8_records;
CREATE TRIGGER velmora8_record_columns BEFORE INSERT OR UPDATE OF record ON velmora8_records
    FOR EACH ROW EXECUTE FUNCTION velmora8_record_columns();

-- One line of a log: stored once, or kept among the refused lines. A line
-- that cannot be stored must not fail the statement, or the collector
-- would offer it again for ever and hold up every line behind it.
CREATE OR REPLACE FUNCTION velmora8_store(line text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO velmora8_records (record) VALUES (line::jsonb)
        ON CONFLICT ON CONSTRAINT velmora8_records_once DO NOTHING;
EXCEPTION WHEN others THEN
    INSERT INTO velmora8_refused (line, reason) VALUES (line, SQLERRM);
END;
$$;

-- Board records only, each with whether it was its serial's first (by
-- start; a board without a serial is a first on its own).
CREATE OR REPLACE VIEW velmora8_boards AS
SELECT r.*,
       r.serial IS NULL OR row_number() OVER (PARTITION BY r.serial ORDER BY r.started, r.id) = 1
           AS first_of_serial
FROM velmora8_records r
WHERE r.kind = 'board';

-- What a serial got last: its latest board record.
CREATE OR REPLACE VIEW velmora8_latest_per_serial AS
SELECT DISTINCT ON (serial)
       serial, outcome, sha256, record->>'file' AS file, host, port, run_id, sequence, started,
       ended, record
FROM velmora8_boards
WHERE serial IS NOT NULL
ORDER BY serial, started DESC, id DESC;

-- Per host and hour (UTC, by the board's start): boards, loaded, failed,
-- and the first pass yield: of the boards that were their serial's first,
-- the share that loaded.
CREATE OR REPLACE VIEW velmora8_yield_per_host_hour AS
SELECT host,
       date_trunc('hour', started AT TIME ZONE 'UTC') AS hour_utc,
       count(*) AS boards,
       count(*) FILTER (WHERE outcome = 'success') AS loaded,
       count(*) FILTER (WHERE outcome <> 'success') AS failed,
       count(*) FILTER (WHERE first_of_serial) AS first_tries,
       count(*) FILTER (WHERE first_of_serial AND outcome = 'success') AS first_passes,
       round((count(*) FILTER (WHERE first_of_serial AND outcome = 'success'))::numeric
             / NULLIF(count(*) FILTER (WHERE first_of_serial), 0), 4) AS first_pass_yield
FROM velmora8_boards
GROUP BY host, hour_utc;

-- Failed boards by outcome and, for a line without reply or one the board
-- refused, by that line.
CREATE OR REPLACE VIEW velmora8_failures AS
SELECT outcome, (record->>'line')::integer AS line, count(*) AS boards
FROM velmora8_boards
WHERE outcome <> 'success'
GROUP BY outcome, line;
