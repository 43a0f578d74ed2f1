#!/bin/bash
# The worst-case search of every built-in kernel in four disjoint shards, a
# task of a Slurm job array each: sbatch --wait accuracy-shards.sbatch, then
# rect2polar-cli accuracy merge shard1.json shard2.json shard3.json shard4.json
#SBATCH --job-name=r2p-search
#SBATCH --array=1-4
#SBATCH --output=shard%a.log
"${R2P_CLI:-rect2polar-cli}" accuracy --all --search ${R2P_SEARCH:---max-time 60} \
    --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_MAX" --json > "shard$SLURM_ARRAY_TASK_ID.json"
