with customer_orders as (
    select
        customer_id,
        count(*) as order_count,
        min(ordered_on) as first_ordered_on,
        sum(paid_amount) as lifetime_value
    from {{ ref('order_totals') }}
    where status <> 'returned'
    group by customer_id
)

select
    c.customer_id,
    c.full_name,
    c.country_code,
    c.signed_up_on,
    coalesce(co.order_count, 0) as order_count,
    co.first_ordered_on,
    coalesce(co.lifetime_value, 0) as lifetime_value
from {{ ref('stg_customers') }} as c
left join customer_orders as co on c.customer_id = co.customer_id
