#!/bin/bash
# Starts a one-node Slurm cluster on this machine (munge and the two
# daemons in the foreground, in a scratch folder), submits the measurements page's job
# array examples/slurm/accuracy-shards.sbatch with sbatch --wait, merges
# its four shards with accuracy merge and checks that the merge holds the
# largest error of the parts, per kernel and field. Exit 77 (skipped) where
# the cluster cannot start: not root, or Slurm or munge not installed.
#
#     slurm-shards.sh SOURCE_DIR RECT2POLAR_CLI
set -u
source_dir=$1
cli=$2
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the daemons need root (munged as its user, slurmd as root)"
for program in munged slurmctld slurmd sbatch sinfo python3; do
  command -v $program >/dev/null || skip "$program is not installed (Debian's slurm-wlm and munge)"
done
id munge >/dev/null 2>&1 || skip "no munge user"

work=$(mktemp -d /tmp/r2p-slurm.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/jobs"
chown munge: "$work/munge"
chmod 0755 "$work/munge"
head -c 1024 /dev/urandom > "$work/munge/munge.key"
chown munge: "$work/munge/munge.key"
chmod 0400 "$work/munge/munge.key"
socket=$work/munge/munge.socket
runuser -u munge -- munged --foreground --force --key-file "$work/munge/munge.key" --socket "$socket" \
  --pid-file "$work/munge/munged.pid" --log-file "$work/munge/munged.log" --seed-file "$work/munge/munged.seed" \
  > "$work/munged.out" 2>&1 &
pids+=($!)

# Ports of this run's own, away from a system cluster's 6817 and 6818.
port=$((20000 + $$ % 20000))
node=$(slurmd -C | head -1)
host=$(hostname -s)
cat > "$work/slurm.conf" <<CONF
ClusterName=r2ptest
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
$node
PartitionName=r2p Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
for i in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
slurmctld -D -f "$SLURM_CONF" > "$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" > "$work/slurmd.out" 2>&1 &
pids+=($!)
for i in $(seq 100); do
  sinfo -h -o %t 2>/dev/null | grep -q idle && break
  sleep 0.2
done
sinfo -h -o %t 2>/dev/null | grep -q idle || {
  tail -5 "$work/slurmctld.log" "$work/slurmd.log" "$work/munge/munged.log" 2>/dev/null
  skip "the one-node cluster did not start"
}

# The measurements page (docs/measurements.md) shows the job array as it is.
while IFS= read -r line; do
  grep -qF -- "$line" "$source_dir/docs/measurements.md" || {
    echo "docs/measurements.md does not show this line of examples/slurm/accuracy-shards.sbatch: $line"; exit 1; }
done < "$source_dir/examples/slurm/accuracy-shards.sbatch"
cd "$work/jobs"
R2P_CLI=$cli R2P_SEARCH="--precision single --points 50 --evaluations 1500 --threads 1" \
  sbatch --wait --export=ALL "$source_dir/examples/slurm/accuracy-shards.sbatch" || {
  cat shard*.log; exit 1; }
"$cli" accuracy merge shard1.json shard2.json shard3.json shard4.json --json > merged.json || exit 1
python3 - <<'CHECK'
import json, math
def objects(name):
    return [o for o in map(json.loads, open(name)) if o["type"] == "accuracy"]
def error(v):
    return math.inf if v is None else v
largest, evaluations = {}, {}
for i in range(1, 5):
    for o in objects(f"shard{i}.json"):
        assert o["shard"] == f"{i}/4", o["shard"]
        evaluations[o["kernel"]] = evaluations.get(o["kernel"], 0) + o["evaluations"]
        for f in ("radius", "angle"):
            key = (o["kernel"], f)
            largest[key] = max(largest.get(key, 0), error(o[f]["max_error"]))
merged = objects("merged.json")
assert len(merged) == 6, len(merged)
for o in merged:
    assert o["evaluations"] == evaluations[o["kernel"]] == 6000, o["evaluations"]
    for f in ("radius", "angle"):
        assert error(o[f]["max_error"]) == largest[(o["kernel"], f)], (o["kernel"], f)
print("merged", len(merged), "kernels of four Slurm shards: the maxima of the parts")
CHECK
